#pragma once
// Which month file, if any, the log may remove now. A clock that is wrong
// (a Pi without a battery before the network sets it, a mistyped date) must
// never cost the log, so a month goes only when all of these hold:
//   - it is more than KeepMonths older than the clock's month AND more than
//     KeepMonths older than the folder's newest month (see folderNewest);
//   - it is neither the clock's current month nor the month last written;
//   - the clock is within a day of the newest row in the folder, and not
//     behind it (a clock gone backwards);
//   - the clock has not leapt by more than a day within the last day of
//     running (see ClockWatch);
//   - no other month was removed in the last day of running.
// Only the oldest such month goes at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/csv_format.h"

namespace thermo {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// The wall clock against the running time: a leap of the wall clock by more
// than a day beside the running time, either way, makes the clock suspect
// for the next day of running.
class ClockWatch {
  public:
    // One look: the wall clock's UTC seconds and the running time in seconds
    // (any steady count). Returns a line for the log when this look found a
    // leap.
    std::optional<std::string> look(std::int64_t wallUtc, std::int64_t runningSeconds);
    bool suspect(std::int64_t runningSeconds) const;

  private:
    std::optional<std::pair<std::int64_t, std::int64_t>> last_;  // wall, running
    std::optional<std::int64_t> leapAt_;                         // running
};

struct RetentionFacts {
    int keepMonths = 0;
    std::int64_t nowUtc = 0;
    YearMonth clockMonth;
    // The month files in the folder (regular files named as months).
    std::vector<YearMonth> present;
    // The newest month the folder vouches for: the newest present when the
    // program started, and each month after it as it comes, one at a time.
    // A file a wrong clock made far ahead of them does not count.
    std::optional<YearMonth> folderNewest;
    // The newest row in the months up to folderNewest.
    std::optional<std::int64_t> newestRowUtc;
    std::optional<YearMonth> lastWritten;
    bool clockSuspect = false;
    // Running seconds since the last removal, none when there was none.
    std::optional<std::int64_t> sinceLastRemoval;
};

struct RetentionVerdict {
    std::optional<YearMonth> remove;
    // Why nothing may be removed although a month is old enough by the
    // clock: a line for the log. Empty when nothing is held back.
    std::string heldBack;
};

RetentionVerdict retentionVerdict(const RetentionFacts& facts);

}  // namespace thermo
