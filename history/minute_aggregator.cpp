/*
 * Folds raw readings into a running sum, minimum and maximum, and turns them into a MinuteRow when
 * the minute ends. count_ is the state that matters: zero means no row is open and the other
 * fields are leftovers.
 */
#include "history/minute_aggregator.h"

#include <algorithm>

namespace thermo {

namespace {

std::int64_t minuteOf(std::int64_t utcSeconds) {
    const std::int64_t m = utcSeconds / 60;
    // Division truncates toward zero, so times before 1970 need a step down: -30 gives minute -60,
    // not 0.
    return (utcSeconds % 60 < 0 ? m - 1 : m) * 60;
}

}  // namespace

std::optional<MinuteRow> MinuteAggregator::add(std::int16_t rawSixteenths, Moment when,
                                               const std::string& sensor, const std::string& port) {
    std::optional<MinuteRow> closed;
    const std::int64_t minute = minuteOf(when.utcSeconds);
    // The old row is closed before the new reading is counted. An earlier minute closes it too, as
    // after a clock set back.
    if (count_ > 0 && (minute != minute_ || sensor != sensor_ || port != port_)) closed = close();
    if (count_ == 0) {
        minute_ = minute;
        // The first reading's offset holds for the whole row.
        offset_ = when.utcOffset;
        sensor_ = sensor;
        port_ = port;
        sum_ = 0;
        min_ = rawSixteenths;
        max_ = rawSixteenths;
    }
    sum_ += rawSixteenths;
    min_ = std::min<std::int32_t>(min_, rawSixteenths);
    max_ = std::max<std::int32_t>(max_, rawSixteenths);
    ++count_;
    return closed;
}

std::optional<MinuteRow> MinuteAggregator::closeIfOver(Moment now) {
    // A clock set back does not close the minute early: only a later minute
    // does, or a reading that lands elsewhere.
    if (count_ == 0 || minuteOf(now.utcSeconds) <= minute_) return std::nullopt;
    return close();
}

std::optional<MinuteRow> MinuteAggregator::close() {
    if (count_ == 0) return std::nullopt;
    MinuteRow row = rowOf();
    count_ = 0;
    return row;
}

MinuteRow MinuteAggregator::rowOf() const {
    MinuteRow row;
    row.start = minute_;
    row.utcOffset = offset_;
    // Raw values 400 and 404 give 804 / 2 / 16 = 25.125 degrees. close() lets no empty row reach
    // this division.
    row.mean = static_cast<double>(sum_) / count_ / 16.0;
    row.min = min_ / 16.0;
    row.max = max_ / 16.0;
    row.readings = count_;
    row.sensor = sensor_;
    row.port = port_;
    return row;
}

}  // namespace thermo
