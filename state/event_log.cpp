/*
 * Writes prefixed one-line messages to a sink and condenses failures that repeat. failure keeps
 * one entry per topic in open_: the first report is written at once, identical ones only raise a
 * counter. The counter becomes a summary line when the failure changes, is resolved or flushed, or
 * when a repeat comes an hour or more after the entry's start time.
 */
#include "state/event_log.h"

#include <unistd.h>

#include <QLoggingCategory>

namespace thermo {

namespace {

// Off unless asked for: QT_LOGGING_RULES="ds18b20.debug=true".
Q_LOGGING_CATEGORY(eventCategory, "ds18b20", QtInfoMsg)

void writeToStandardError(const std::string& line) {
    std::string whole = line + '\n';
    // One write per line, so lines of several writers never interleave.
    const char* data = whole.data();
    std::size_t left = whole.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        // A short write goes on with the remainder; an error or a zero return drops the rest of
        // the line without a report.
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::int64_t steadyMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

EventLog::EventLog() : EventLog(writeToStandardError, steadyMillis) {}

EventLog::EventLog(Sink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock)) {}

bool EventLog::verbose() const { return verbose_ || eventCategory().isDebugEnabled(); }

void EventLog::write(LogPriority priority, const QString& text) {
    if (priority == LogPriority::Debug && !verbose()) return;
    // A line break inside a message would start a line without a priority.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    sink_("<" + std::to_string(static_cast<int>(priority)) + ">" + flat.toStdString());
}

void EventLog::failure(const QString& topic, LogPriority priority, const QString& text) {
    const std::int64_t now = clock_();
    const auto found = open_.find(topic);
    if (found != open_.end()) {
        OpenFailure& open = found->second;
        if (open.text == text && open.priority == priority) {
            ++open.repeats;
            // Checked only when a repeat arrives, as no timer runs here. A failure coming every 60
            // s is summed up at its 60th repeat, at 3600 s.
            if (now - open.since >= kSummaryPeriodMs) writeRepeats(open, now);
            return;
        }
        // The old count goes out before the new text, keeping the log in order. The entry must be
        // erased, since emplace leaves an existing key unchanged.
        writeRepeats(open, now);
        open_.erase(found);
    }
    write(priority, text);
    open_.emplace(topic, OpenFailure{priority, text, now, 0});
}

bool EventLog::resolved(const QString& topic) {
    const auto found = open_.find(topic);
    if (found == open_.end()) return false;
    writeRepeats(found->second, clock_());
    open_.erase(found);
    return true;
}

void EventLog::flushRepeats() {
    const std::int64_t now = clock_();
    // The entries stay open with their counts at zero, so a second flush straight after writes
    // nothing.
    for (auto& [topic, open] : open_) writeRepeats(open, now);
}

void EventLog::writeRepeats(OpenFailure& failure, std::int64_t now) {
    if (failure.repeats > 0) {
        write(failure.priority,
              QStringLiteral("%1 (… %2 more %3 in %4)")
                  .arg(failure.text)
                  .arg(failure.repeats)
                  .arg(failure.repeats == 1 ? QStringLiteral("time") : QStringLiteral("times"))
                  .arg(durationText(now - failure.since)));
    }
    // Count and start time restart together, so the next summary covers only what came after this
    // one.
    failure.repeats = 0;
    failure.since = now;
}

QString EventLog::durationText(std::int64_t ms) {
    // Rounds to the nearest second, then to the nearest minute: 59,500 ms becomes 60 s and so "1
    // min", and 12,000,000 ms becomes 200 minutes, "3 h 20 min".
    const std::int64_t seconds = (ms + 500) / 1000;
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    const std::int64_t minutes = (seconds + 30) / 60;
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    if (rest == 0) return QStringLiteral("%1 h").arg(hours);
    return QStringLiteral("%1 h %2 min").arg(hours).arg(rest);
}

}  // namespace thermo
