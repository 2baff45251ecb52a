#pragma once
// The one way a temperature becomes text, for every reader: the window's
// cells and title, the tray and the accessible names, the program's log,
// `--print`, the temperature log's CSV and the history chart's labels. All
// start from the sensor's register, sixteenths of a degree Celsius; the
// tenths the window shows are made in one place (tenthsOf), so no reader can
// show a tenth the thermometer did not.

#include <QString>
#include <cstdint>
#include <string>

namespace thermo {

// A temperature as the window shows it: a sign and a magnitude in tenths of
// a degree Celsius, truncated toward zero.
struct Reading {
    bool negative = false;
    std::uint16_t tenths = 0;

    friend bool operator==(const Reading&, const Reading&) = default;
};

// The register's two bytes as a sign and tenths. The high byte counts as
// negative above 8; the division by 16 is done in floating point and
// truncated, never rounded.
Reading tenthsOf(std::int16_t rawSixteenths);

// The window's five characters: up to three for the sign and whole degrees,
// right-aligned with spaces, then "." and the tenths digit: " 25.0",
// " -0.5", "-10.1".
QString windowText(const Reading& reading);
QString windowText(std::int16_t rawSixteenths);

// The shown tenths with their sign and the unit: "-10.1 °C", "0.5 °C".
QString celsiusWithUnit(std::int16_t rawSixteenths);

// Degrees to four decimals, "-10.1250": every sixteenth comes out exact; a
// mean between them is rounded half away from zero.
std::string celsiusDecimals(double celsius);
// The register exactly, in degrees to four decimals.
QString celsiusDecimals(std::int16_t rawSixteenths);
// The register exactly and as short as it goes, for numbers in published
// formats: "21.4375", "21.5", "-0.0625", "85".
std::string celsiusText(std::int16_t rawSixteenths);

}  // namespace thermo
