/*
 * Gathers accepted sensor readings into a row per sensor and minute and appends the rows to
 * monthly files. Readings go through take into a MinuteAggregator, a finished row goes through
 * closed into the queue, and writeQueued empties that oldest first, so rows can wait out a failing
 * folder. A one-second timer, set going by start, ends minutes that get no further reading,
 * retries the queue and looks hourly for a month to remove. Spans of running time are counted in
 * its ticks, in running_, so a changed wall clock does not stretch or shorten them.
 */
#include "history/history_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "link/port_names.h"
#include "state/rom_code_text.h"

namespace thermo {

namespace {

void toStandardError(const std::string& line) {
    // "<4>": a warning, for the journal when run as a service.
    std::fprintf(stderr, "<4>%s\n", line.c_str());
    std::fflush(stderr);
}

// An unattended station looks for a month to remove this often.
constexpr std::int64_t kCleanUpEverySeconds = 3600;

// Goes through monthOf so that the clock's month and a row's month follow the same rule.
YearMonth localMonth(Moment m) {
    MinuteRow probe;
    probe.start = m.utcSeconds;
    probe.utcOffset = m.utcOffset;
    return monthOf(probe);
}

}  // namespace

Moment momentOf(const CivilTime& t) {
    using namespace std::chrono;
    const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)},
                             day{static_cast<unsigned>(t.day)}};
    const std::int64_t local = sys_days{ymd}.time_since_epoch().count() * 86400LL + t.hour * 3600 +
                               t.minute * 60 + t.second;
    // CivilTime holds local time, so taking off its offset gives UTC.
    return Moment{local - t.utcOffsetSeconds, t.utcOffsetSeconds};
}

HistoryLog::HistoryLog(MeasurementCycle& cycle, WallClock& clock, WindowState& window,
                       const LogSettings& settings, std::string folder, QObject* parent)
    : QObject(parent),
      clock_(clock),
      window_(window),
      settings_(settings),
      folder_(std::move(folder)),
      enabled_(settings.enabled),
      keepMonths_(settings.keepMonths),
      report_(toStandardError) {
    connect(&cycle, &MeasurementCycle::sensorReadingAccepted, this, &HistoryLog::take);
    connect(&cycle, &MeasurementCycle::readingAccepted, this, &HistoryLog::takeChosen);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &HistoryLog::poll);
}

// finish reads the clock and emits signals, so the clock must outlive this object.
HistoryLog::~HistoryLog() { finish(); }

std::unique_ptr<HistoryLog> HistoryLog::fromSettings(MeasurementCycle& cycle, WallClock& clock,
                                                     WindowState& window,
                                                     const std::string& settingsPath,
                                                     const std::string& defaultFolder) {
    LogSettings settings = loadLogSettings(settingsPath);
    const std::string folder = logFolderOf(settings, settingsPath, defaultFolder);
    // With no folder to write to, the log is only disabled: minutes are still gathered and
    // rowClosed is still emitted.
    if (folder.empty()) settings.enabled = false;
    auto log = std::make_unique<HistoryLog>(cycle, clock, window, settings, folder);
    log->settingsPath_ = settingsPath;
    return log;
}

Status HistoryLog::rememberWindow(int width, int height, Span span) {
    if (settings_.width == width && settings_.height == height && settings_.span == span)
        return success();
    settings_.width = width;
    settings_.height = height;
    settings_.span = span;
    // A log built without fromSettings has no settings path and keeps the window's size and span
    // in memory only.
    if (settingsPath_.empty()) return success();
    return saveWindowSettings(settingsPath_, settings_);
}

void HistoryLog::start() {
    // The clock is looked at before the first clean-up, because removeOldMonth asks clockWatch_
    // whether it is suspect. The timer starts even when the log is disabled, as minutes must still
    // be closed.
    const Moment now = momentOf(clock_.now());
    (void)clockWatch_.look(now.utcSeconds, running_);
    if (enabled_) removeOldMonth(now);
    timer_.start();
}

// Removes at most one month per call. The facts are gathered here and retentionVerdict makes the
// choice.
void HistoryLog::removeOldMonth(Moment now) {
    lastCleanUp_ = running_;
    if (keepMonths_ <= 0) return;
    RetentionFacts facts;
    facts.keepMonths = keepMonths_;
    facts.nowUtc = now.utcSeconds;
    facts.clockMonth = localMonth(now);
    facts.present = folder_.months();
    const auto present = [&](YearMonth m) {
        return std::find(facts.present.begin(), facts.present.end(), m) != facts.present.end();
    };
    // The newest month is fixed at the first look that finds files and then moves on only through
    // months without a gap. From 2026-03 a new 2026-04 is followed, but a lone 2027-01, as a wrong
    // clock might create, is not. Taking back() relies on months() being in ascending order.
    if (!folderNewest_) {
        if (!facts.present.empty()) folderNewest_ = facts.present.back();
    } else {
        while (present(folderNewest_->plusMonths(1))) folderNewest_ = folderNewest_->plusMonths(1);
    }
    facts.folderNewest = folderNewest_;
    // Months beyond folderNewest_ are left out, so a file from a clock running ahead cannot supply
    // the newest row's time.
    std::vector<YearMonth> vouched;
    for (const YearMonth m : facts.present)
        if (folderNewest_ && m <= *folderNewest_) vouched.push_back(m);
    facts.newestRowUtc = folder_.newestRow(vouched);
    facts.lastWritten = lastWritten_;
    facts.clockSuspect = clockWatch_.suspect(running_);
    if (lastRemoval_) facts.sinceLastRemoval = running_ - *lastRemoval_;
    const RetentionVerdict verdict = retentionVerdict(facts);
    // Reported only when the reason changes, so the hourly look does not repeat it. An empty
    // reason is stored too, so the same one is reported again if it returns.
    if (verdict.heldBack != heldBack_) {
        heldBack_ = verdict.heldBack;
        if (!heldBack_.empty()) report_("history log: " + heldBack_);
    }
    if (!verdict.remove) return;
    const std::string file = folder_.fileOf(*verdict.remove);
    if (const Status removed = folder_.removeMonth(*verdict.remove); !removed.ok()) {
        report_("history log: cannot remove " + file + ": " + removed.error().describe());
        return;
    }
    // Set only after a successful removal; a failed one does not restart the wait that
    // sinceLastRemoval measures.
    lastRemoval_ = running_;
    report_("history log: removed " + file + ", older than the " + std::to_string(keepMonths_) +
            " months kept");
}

// Only remembers and passes on the chosen sensor's reading. Rows come from take, so nothing is
// counted twice.
void HistoryLog::takeChosen(const ShownReading& reading) {
    const Moment now = momentOf(reading.time);
    last_ = std::pair{reading.rawSixteenths, now};
    emit readingTaken(reading.rawSixteenths, now.utcSeconds);
}

void HistoryLog::take(const ShownReading& reading) {
    const Moment now = momentOf(reading.time);
    const std::string sensor = serialNumberText(reading.sensor).toStdString();
    const std::string port = portName(reading.port);
    // A reading of a later minute ends the minute for every sensor, so the
    // file's rows stay in time order.
    closeOver(now);
    // Searched after closeOver, which erases finished aggregators and so may have removed this
    // sensor's.
    auto it = std::find_if(minutes_.begin(), minutes_.end(),
                           [&](const MinuteAggregator& m) { return m.sensor() == sensor; });
    if (it == minutes_.end()) {
        minutes_.emplace_back();
        it = std::prev(minutes_.end());
    }
    // Never shrinks, so the queue's limit stays wide enough for a sensor that has since fallen
    // silent.
    sensorsSeen_ = std::max(sensorsSeen_, minutes_.size());
    closed(it->add(reading.rawSixteenths, now, sensor, port), now);
}

void HistoryLog::closeOver(Moment now) {
    for (MinuteAggregator& minute : minutes_) closed(minute.closeIfOver(now), now);
    // A sensor that stops reporting drops out here and gets a new aggregator with its next
    // reading.
    std::erase_if(minutes_, [](const MinuteAggregator& m) { return !m.gathering(); });
}

void HistoryLog::poll() {
    const Moment now = momentOf(clock_.now());
    // Counted before the clock is looked at, and the look comes before the clean-up, so that the
    // removal judges the clock by its newest state.
    ++running_;
    if (const std::optional<std::string> leap = clockWatch_.look(now.utcSeconds, running_))
        report_("history log: " + *leap);
    if (enabled_ && running_ - lastCleanUp_ >= kCleanUpEverySeconds) removeOldMonth(now);
    closeOver(now);
    if (enabled_ && !queue_.empty()) writeQueued(now);
}

void HistoryLog::finish() {
    const Moment now = momentOf(clock_.now());
    // The running minute is closed although it is not over, so its readings are kept in a shorter
    // row.
    for (MinuteAggregator& minute : minutes_) closed(minute.close(), now);
    minutes_.clear();
    // The last chance: a failing folder is tried once more at exit.
    triedMinute_.reset();
    if (enabled_ && !queue_.empty()) writeQueued(now);
}

void HistoryLog::closed(std::optional<MinuteRow> row, Moment now) {
    if (!row) return;
    // Emitted before the row is moved into the queue, and also when the log is disabled.
    emit rowClosed(*row);
    queue_.push_back(std::move(*row));
    // A week of minutes for each sensor on the bus.
    while (queue_.size() > kMaxQueuedRows * sensorsSeen_) {
        // The oldest row goes first. It counts as lost only while enabled, since otherwise it was
        // not going to be written.
        queue_.pop_front();
        if (enabled_) ++dropped_;
    }
    if (!enabled_) return;
    // A fresh row is tried at once; a failing folder is not asked again
    // within the same minute.
    if (!failing_) triedMinute_.reset();
    // Without the reset above, the second of two sensors closing in the same minute would be held
    // back by the first one's try.
    writeQueued(now);
}

void HistoryLog::writeQueued(Moment now) {
    // Two tries fall in the same minute when their UTC seconds divide alike: 60 and 119 both give
    // 1, 120 gives 2.
    const std::int64_t minute = now.utcSeconds / 60;
    if (triedMinute_ && *triedMinute_ == minute) return;
    triedMinute_ = minute;

    while (!queue_.empty()) {
        // The row leaves the queue only after its append succeeded, so a failure loses nothing and
        // keeps the order. The failure is reported once, until failing_ is cleared.
        if (const Status appended = folder_.append(queue_.front()); !appended.ok()) {
            if (!failing_) {
                failing_ = true;
                report_("history log: cannot write " + folder_.fileOf(monthOf(queue_.front())) +
                        ": " + appended.error().describe() + "; trying again every minute");
            }
            return;
        }
        // Kept for removeOldMonth, which passes it to the verdict.
        lastWritten_ = monthOf(queue_.front());
        queue_.pop_front();
    }
    // Reached only with an empty queue, so recovery is reported once the whole backlog is written.
    if (failing_) {
        failing_ = false;
        std::string line = "history log: writing to " + folder_.path() + " again";
        if (dropped_ > 0) line += "; " + std::to_string(dropped_) + " minutes were lost";
        dropped_ = 0;
        report_(line);
    }
}

}  // namespace thermo
