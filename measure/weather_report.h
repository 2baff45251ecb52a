#pragma once
// The text of the weather file for UI-View: two lines, each ended by CR LF,
//   "Mar 09 2005 09:05"
//   ".../...g...t077"
// an APRS weather report with wind direction, speed and gust not given and
// the temperature in whole degrees Fahrenheit.

#include <string>

#include "measure/wall_clock.h"
#include "state/temperature_text.h"

namespace thermo {

// Whole degrees Fahrenheit: the tenths as degrees Celsius times 9/5,
// truncated toward zero, plus 32.
int fahrenheitOf(const Reading& reading);

// Always three characters: the last three of "000" and the number, except
// that -9..-1 are written "-09".."-01" (an APRS decoder would read the
// plain rule's "0-4" as zero).
std::string temperatureField(int fahrenheit);

// Line 1 takes the date (month, day, year) from `date` and the time (hour,
// minute) from `time`: the clock is read twice, the date first.
std::string weatherReportText(const CivilTime& date, const CivilTime& time, const Reading& reading);

}  // namespace thermo
