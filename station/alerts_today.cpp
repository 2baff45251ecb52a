/*
 * Keeps the lowest and highest reading of one local day, sensor and port, in sixteenths of a
 * degree. take() widens the range or starts it afresh; seed() calls take() first, so the range
 * already stands on the reading's day when log rows are folded in. on() hides a range of another
 * day without deleting it.
 */
#include "station/alerts_today.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "link/port_names.h"

namespace thermo {

namespace {

DayRange rangeOf(const ShownReading& reading) {
    const CivilTime& time = reading.time;
    return DayRange{time.year,   time.month, time.day, reading.rawSixteenths, reading.rawSixteenths,
                    reading.port};
}

struct LocalDate {
    int year;
    int month;
    int day;
};

LocalDate localDateOf(std::int64_t localSeconds) {
    using namespace std::chrono;
    // Rounds down, so moments before 1970 land on the right day: -1 gives -((1 + 86399) / 86400) =
    // -1, the last day of 1969, where plain division would give 0.
    const std::int64_t days =
        localSeconds >= 0 ? localSeconds / 86400 : -((-localSeconds + 86399) / 86400);
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::int16_t sixteenthsOf(double celsius) {
    return static_cast<std::int16_t>(std::lround(celsius * 16.0));
}

}  // namespace

bool TodayRange::take(const ShownReading& reading) {
    const std::optional<DayRange> before = range_;
    if (!range_ || !range_->isOn(reading.time) || reading.sensor != sensor_ ||
        reading.port != port_) {
        range_ = rangeOf(reading);
    } else {
        range_->lowest = std::min(range_->lowest, reading.rawSixteenths);
        range_->highest = std::max(range_->highest, reading.rawSixteenths);
    }
    sensor_ = reading.sensor;
    port_ = reading.port;
    // A reading inside the range leaves it equal, so the caller hears of no change.
    return range_ != before;
}

void TodayRange::seed(const std::vector<MinuteRow>& rows, const ShownReading& reading,
                      const std::string& serial) {
    take(reading);
    const std::string port = portName(reading.port);
    for (const MinuteRow& row : rows) {
        if (row.port != port || (reading.sensor != kNoRomCode && row.sensor != serial)) continue;
        // The row's own UTC offset gives its local date, whatever the offset is now.
        const LocalDate date = localDateOf(row.start + row.utcOffset);
        if (date.year != range_->year || date.month != range_->month || date.day != range_->day)
            continue;
        range_->lowest = std::min(range_->lowest, sixteenthsOf(row.min));
        range_->highest = std::max(range_->highest, sixteenthsOf(row.max));
    }
}

std::optional<DayRange> TodayRange::on(const CivilTime& today) const {
    if (range_ && range_->isOn(today)) return range_;
    return std::nullopt;
}

}  // namespace thermo
