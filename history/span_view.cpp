/*
 * Reduces log rows to what a chart needs: runs of bucket points, the extremes and the sensor to
 * draw. viewOf makes one pass over the rows, gathering a bucket until a row falls into another
 * one, and it relies on the rows being oldest first. The sensor choice is separate, so its result
 * can be passed in as the filter.
 */
#include "history/span_view.h"

#include <algorithm>

namespace thermo {

std::string sensorToShow(const std::vector<MinuteRow>& rows, const std::string& ownSensor) {
    if (rows.empty()) return {};
    const bool hasOwn = !ownSensor.empty() &&
                        std::any_of(rows.begin(), rows.end(),
                                    [&](const MinuteRow& r) { return r.sensor == ownSensor; });
    return hasOwn ? ownSensor : rows.back().sensor;
}

SpanView viewOf(const std::vector<MinuteRow>& rows, std::int64_t fromUtc, std::int64_t toUtc,
                std::int64_t bucketSeconds, const std::string& sensor) {
    SpanView view;
    // Also keeps the division below from meeting zero; buckets under a minute would leave gaps
    // between neighbouring minutes.
    if (bucketSeconds < 60) bucketSeconds = 60;
    std::int64_t bucket = 0;
    double weighted = 0;
    std::int64_t readings = 0;
    SpanPoint point;
    bool open = false;
    std::optional<std::int64_t> lastBucket;

    const auto flush = [&] {
        if (!open) return;
        point.mean = weighted / static_cast<double>(readings);
        // Bucket 3 after bucket 2 continues the run; bucket 5 after 3 starts a new one, leaving
        // the gap undrawn.
        if (!lastBucket || bucket != *lastBucket + 1) view.runs.emplace_back();
        view.runs.back().push_back(point);
        lastBucket = bucket;
        open = false;
    };

    for (const MinuteRow& row : rows) {
        if (row.start < fromUtc || row.start >= toUtc) continue;
        if (!sensor.empty() && row.sensor != sensor) continue;
        ++view.minutes;
        // The strict comparison keeps the earliest minute when several share the same extreme.
        if (!view.lowest || row.min < view.lowest->celsius)
            view.lowest = Extreme{row.min, row.start, row.utcOffset};
        if (!view.highest || row.max > view.highest->celsius)
            view.highest = Extreme{row.max, row.start, row.utcOffset};

        // With buckets of 300 s, a row 650 s after fromUtc falls into bucket 2, whose point starts
        // at 600 s.
        const std::int64_t b = (row.start - fromUtc) / bucketSeconds;
        if (open && b != bucket) flush();
        if (!open) {
            bucket = b;
            point = SpanPoint{fromUtc + b * bucketSeconds, 0, row.min, row.max};
            weighted = 0;
            readings = 0;
            open = true;
        }
        // Means of 20 from 30 readings and 22 from 10 give 820 / 40 = 20.5, not 21.
        weighted += row.mean * row.readings;
        readings += row.readings;
        point.min = std::min(point.min, row.min);
        point.max = std::max(point.max, row.max);
    }
    // No later row closes the last bucket, so it is flushed here.
    flush();
    return view;
}

std::vector<std::string> sensorsSideBySide(const std::vector<MinuteRow>& rows) {
    std::vector<std::string> sensors;
    bool together = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (std::find(sensors.begin(), sensors.end(), rows[i].sensor) == sensors.end())
            sensors.push_back(rows[i].sensor);
        // Rows come oldest first: a minute's rows are next to each other.
        for (std::size_t j = i + 1; j < rows.size() && rows[j].start == rows[i].start; ++j)
            together = together || rows[j].sensor != rows[i].sensor;
    }
    // Sensors that never share a minute count as one swapped for another, so the list is emptied.
    if (!together) sensors.clear();
    return sensors;
}

}  // namespace thermo
