#pragma once
// What the history window draws of a span of the log: the minutes as runs
// without gaps (each run one line of means and one band from the lowest to
// the highest), and the span's lowest and highest value with their minutes.
// Kept apart from the widgets so that it can be checked without a screen.
//
// Over a week a screen shows about one pixel per five minutes, so longer
// spans are drawn from buckets of several minutes: a bucket's mean weighs its
// minutes by their readings, its band spans their lowest and highest. A
// bucket without a row is a gap. The lowest and highest are always those of
// the minutes themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/minute_row.h"

namespace thermo {

struct SpanPoint {
    std::int64_t start = 0;  // UTC seconds: the bucket's first minute
    double mean = 0;
    double min = 0;
    double max = 0;
};

struct Extreme {
    double celsius = 0;
    std::int64_t start = 0;  // the minute it was read in
    std::int32_t utcOffset = 0;
};

struct SpanView {
    std::vector<std::vector<SpanPoint>> runs;
    std::optional<Extreme> lowest;
    std::optional<Extreme> highest;
    std::size_t minutes = 0;
};

// The sensor whose rows a copy shows when its folder holds several (copies
// sharing one folder): its own sensor when the rows have it, else the sensor
// of the latest row. Empty when there are no rows.
std::string sensorToShow(const std::vector<MinuteRow>& rows, const std::string& ownSensor);

// The sensors whose rows lie side by side in `rows` (several sensors on one
// bus: some minute has rows of two of them), in the order of their first
// row; empty when each minute has one sensor's rows only (one sensor, or one
// swapped for another), which the window draws as one line.
std::vector<std::string> sensorsSideBySide(const std::vector<MinuteRow>& rows);

// The view of `rows` (oldest first) in [fromUtc, toUtc), of `sensor`'s rows
// only (all when empty), in buckets of `bucketSeconds` counted from fromUtc.
SpanView viewOf(const std::vector<MinuteRow>& rows, std::int64_t fromUtc, std::int64_t toUtc,
                std::int64_t bucketSeconds, const std::string& sensor);

}  // namespace thermo
