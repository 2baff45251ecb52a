/*
 * Decides which single month file may go, working only on the facts handed in: nothing here reads
 * a clock or touches the folder. ClockWatch compares how far the wall clock and the running time
 * moved between two looks and remembers when they parted. retentionVerdict first picks the oldest
 * candidate month and only then lets the clock checks veto it, so those vetoes are reported only
 * when a month would otherwise go.
 */
#include "history/log_retention.h"

#include <algorithm>

namespace thermo {

namespace {

// A row a little ahead of the clock is a clock set back by a few minutes
// (or rows of another copy whose clock runs ahead): tolerated.
constexpr std::int64_t kAheadTolerance = 5 * 60;

// Drops the sign, since the callers add the direction in words, and rounds down: 90000 seconds
// give "1 day", -600 give "10 minutes".
std::string daysText(std::int64_t seconds) {
    const std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
    const std::int64_t days = magnitude / kSecondsPerDay;
    if (days >= 1) return std::to_string(days) + (days == 1 ? " day" : " days");
    return std::to_string(magnitude / 60) + " minutes";
}

}  // namespace

std::optional<std::string> ClockWatch::look(std::int64_t wallUtc, std::int64_t runningSeconds) {
    std::optional<std::string> line;
    if (last_) {
        // If the wall clock moved 90000 s while the program ran 60 s, the drift is 89940 s, over
        // the limit of 86400.
        const std::int64_t drift = (wallUtc - last_->first) - (runningSeconds - last_->second);
        if (drift > kSecondsPerDay || drift < -kSecondsPerDay) {
            leapAt_ = runningSeconds;
            line = "the clock leapt " + daysText(drift) + (drift > 0 ? " ahead" : " back") +
                   "; no month file is removed for a day";
        }
    }
    // Stored after a leap too, so the next look measures from the new time and one leap is
    // reported once.
    last_ = std::pair{wallUtc, runningSeconds};
    return line;
}

bool ClockWatch::suspect(std::int64_t runningSeconds) const {
    // Counted in running time, which a wrong wall clock cannot shorten; a further leap starts the
    // day anew.
    return leapAt_ && runningSeconds - *leapAt_ < kSecondsPerDay;
}

RetentionVerdict retentionVerdict(const RetentionFacts& f) {
    RetentionVerdict verdict;
    // The empty check also guards the dereference of max_element below.
    if (f.keepMonths <= 0 || f.present.empty()) return verdict;
    const YearMonth newest =
        f.folderNewest ? *f.folderNewest : *std::max_element(f.present.begin(), f.present.end());
    const YearMonth byClock = f.clockMonth.plusMonths(-f.keepMonths);
    const YearMonth byFolder = newest.plusMonths(-f.keepMonths);

    std::optional<YearMonth> oldest;
    bool oldByClockOnly = false;
    for (const YearMonth m : f.present) {
        if (m >= byClock) continue;
        // A clock years ahead makes every month look old; the limit taken from the folder's newest
        // month still holds them.
        if (m == f.clockMonth || (f.lastWritten && m == *f.lastWritten) || m >= byFolder) {
            oldByClockOnly = true;
            continue;
        }
        if (!oldest || m < *oldest) oldest = m;
    }
    if (!oldest) {
        if (oldByClockOnly)
            verdict.heldBack = "months older than the clock's " + std::to_string(f.keepMonths) +
                               " months are kept: the folder holds none that old by its newest "
                               "month " +
                               monthFileName(newest);
        return verdict;
    }
    if (f.clockSuspect) {
        verdict.heldBack = "no month file removed: the clock leapt within the last day";
        return verdict;
    }
    if (f.newestRowUtc) {
        // Positive when the clock is later than the newest row. At -200 the tolerance of 300 s
        // lets it pass, at -600 it does not.
        const std::int64_t behind = f.nowUtc - *f.newestRowUtc;
        if (behind < -kAheadTolerance) {
            verdict.heldBack = "no month file removed: the clock is " + daysText(behind) +
                               " behind the newest row (" + isoTime(*f.newestRowUtc, 0) + ")";
            return verdict;
        }
        if (behind > kSecondsPerDay) {
            verdict.heldBack = "no month file removed: the clock is " + daysText(behind) +
                               " ahead of the newest row (" + isoTime(*f.newestRowUtc, 0) + ")";
            return verdict;
        }
    }
    // Returns without a heldBack line: waiting out the day between removals is the normal pace.
    if (f.sinceLastRemoval && *f.sinceLastRemoval < kSecondsPerDay) return verdict;
    verdict.remove = oldest;
    return verdict;
}

}  // namespace thermo
