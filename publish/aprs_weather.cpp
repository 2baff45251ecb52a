/*
 * Formats a reading as APRS text, taking its time through epoch seconds to UTC and its temperature
 * through the two register bytes that decodeTemperature() takes.
 */
#include "publish/aprs_weather.h"

#include <cstdio>

#include "link/ds18b20.h"
#include "measure/weather_report.h"
#include "publish/utc_time.h"

namespace thermo {

int fahrenheitOfRaw(std::int16_t rawSixteenths) {
    // The unsigned copy keeps the bit pattern of negative values: -8 becomes 0xFFF8, split into
    // 0xF8 and 0xFF.
    const auto bits = static_cast<std::uint16_t>(rawSixteenths);
    return fahrenheitOf(decodeTemperature(static_cast<std::uint8_t>(bits & 0xFF),
                                          static_cast<std::uint8_t>(bits >> 8)));
}

std::string aprsWeatherBody(const ShownReading& reading) {
    const CivilTime utc = utcTimeOf(epochSecondsOf(reading.time));
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "_%02d%02d%02d%02d", utc.month % 100, utc.day % 100,
                  utc.hour % 100, utc.minute % 100);
    return std::string(stamp) + "c...s...g...t" +
           temperatureField(fahrenheitOfRaw(reading.rawSixteenths));
}

}  // namespace thermo
