#pragma once
// The body of an APRS positionless weather report for one shown reading:
//   "_12210914c...s...g...t069"
// "_", the reading's time in UTC as month, day, hour and minute, wind
// direction, speed and gust not given, and the temperature in whole degrees
// Fahrenheit by the weather file's rules (measure/weather_report.h).

#include <string>

#include "state/station_status.h"

namespace thermo {

std::string aprsWeatherBody(const ShownReading& reading);

// Whole degrees Fahrenheit of a temperature register, as the weather file
// writes them.
int fahrenheitOfRaw(std::int16_t rawSixteenths);

}  // namespace thermo
