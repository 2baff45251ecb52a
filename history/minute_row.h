#pragma once
// One minute of the temperature log: the good readings that minute brought,
// as the mean, the lowest and the highest, and where they came from.

#include <cstdint>
#include <string>

namespace thermo {

struct MinuteRow {
    // The minute's start, in seconds since 1970-01-01 00:00 UTC.
    std::int64_t start = 0;
    // Seconds east of UTC in force at that minute, as the clock gave it.
    std::int32_t utcOffset = 0;
    // Degrees Celsius. The lowest and highest are whole sixteenths as read.
    double mean = 0;
    double min = 0;
    double max = 0;
    // How many good readings went in; at least one.
    int readings = 0;
    // The sensor's ROM serial as Setup shows it, and the port ("COM1").
    std::string sensor;
    std::string port;

    friend bool operator==(const MinuteRow&, const MinuteRow&) = default;
};

}  // namespace thermo
