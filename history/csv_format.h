#pragma once
// The log's text: one file per month of local time, "YYYY-MM.csv", opened by
// a header line, then one line per minute:
//
//   time,celsius_mean,celsius_min,celsius_max,readings,sensor,port
//   2026-03-29T01:59:00+01:00,4.3125,4.2500,4.3750,60,0000025A3B1CH,COM1
//
// The time is the minute's start in ISO 8601 with its UTC offset, so the hour
// the clocks go back stays unambiguous; the temperatures have four decimals,
// which hold every sixteenth of a degree the sensor reads exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/minute_row.h"

namespace thermo {

inline constexpr char kCsvHeader[] =
    "time,celsius_mean,celsius_min,celsius_max,readings,sensor,port";

struct YearMonth {
    int year = 1970;
    int month = 1;  // 1..12

    friend auto operator<=>(const YearMonth&, const YearMonth&) = default;
    YearMonth plusMonths(int months) const;
};

// "2026-03.csv".
std::string monthFileName(YearMonth month);
// The month a file name stands for; none for any other name.
[[nodiscard]] std::optional<YearMonth> monthOfFileName(std::string_view name);

// The local month the row's minute lies in.
YearMonth monthOf(const MinuteRow& row);

// "2026-03-29T01:59:00+01:00": the shared time stamp (state/time_stamp_text.h).
std::string isoTime(std::int64_t utcSeconds, std::int32_t utcOffset);

// Degrees to four decimals, "-10.1250", rounded half away from zero: the
// shared temperature text (state/temperature_text.h).
std::string celsiusText(double celsius);

// The row's line, without its line break. Text fields that could break the
// line's shape are quoted as CSV quotes them.
std::string formatRow(const MinuteRow& row);

// The row a line holds (without its line break); none for the header, a torn
// line, or anything else that is not a whole row.
[[nodiscard]] std::optional<MinuteRow> parseRow(std::string_view line);

}  // namespace thermo
