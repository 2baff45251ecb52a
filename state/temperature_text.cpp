/*
 * Turns sixteenths of a degree into text in two ways: the window's texts go through tenthsOf and
 * lose what is below a tenth, while celsiusDecimals and celsiusText work from the full value.
 */
#include "state/temperature_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace thermo {

Reading tenthsOf(std::int16_t rawSixteenths) {
    const auto bits = static_cast<std::uint16_t>(rawSixteenths);
    const auto msb = static_cast<std::uint8_t>(bits >> 8);
    Reading reading;
    reading.negative = msb > 8;
    std::uint32_t raw = bits;
    // Two's complement undone by hand: -162 (-10.125 degrees) has the bits 65374, giving 162 here,
    // 1620 scaled, and 101 tenths after the cut.
    if (reading.negative) raw = 65536u - raw;
    const std::uint32_t scaled = (raw * 10u) % 65536u;
    reading.tenths = static_cast<std::uint16_t>(std::trunc(static_cast<double>(scaled) / 16.0));
    return reading;
}

QString windowText(const Reading& reading) {
    QString s = QString::number(reading.tenths);
    // Keeps a digit before the point: 5 tenths becomes "05", and later "0.5".
    if (s.size() < 2) s.prepend(QLatin1Char('0'));
    if (reading.negative) s.prepend(QLatin1Char('-'));
    s = (QStringLiteral("    ") + s).right(4);
    return s.left(3) + QLatin1Char('.') + s.right(1);
}

QString windowText(std::int16_t rawSixteenths) { return windowText(tenthsOf(rawSixteenths)); }

QString celsiusWithUnit(std::int16_t rawSixteenths) {
    return windowText(rawSixteenths).trimmed() + QStringLiteral(" °C");
}

std::string celsiusDecimals(double celsius) {
    // Sixteenths (625 ten-thousandths each) come out exact; a mean is
    // rounded half away from zero.
    const auto units = static_cast<std::int64_t>(std::llround(celsius * 10000.0));
    const std::int64_t magnitude = units < 0 ? -units : units;
    char text[32];
    // The sign is printed apart, because the whole part of -0.5 is 0 and would lose it.
    std::snprintf(text, sizeof text, "%s%lld.%04lld", units < 0 ? "-" : "",
                  static_cast<long long>(magnitude / 10000),
                  static_cast<long long>(magnitude % 10000));
    return text;
}

QString celsiusDecimals(std::int16_t rawSixteenths) {
    return QString::fromStdString(celsiusDecimals(rawSixteenths / 16.0));
}

std::string celsiusText(std::int16_t rawSixteenths) {
    const int magnitude = std::abs(static_cast<int>(rawSixteenths));
    // A sixteenth is 0.0625: four decimals are always exact.
    int fraction = magnitude % 16 * 625;
    // Counts the decimals left as zeros are stripped, and pads to that width: 8 sixteenths go from
    // 5000 to 5 with one digit, ".5"; 1 sixteenth stays 625 with four, ".0625".
    int digits = 4;
    while (fraction != 0 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    char text[24];
    if (fraction == 0)
        std::snprintf(text, sizeof text, "%s%d", rawSixteenths < 0 ? "-" : "", magnitude / 16);
    else
        std::snprintf(text, sizeof text, "%s%d.%0*d", rawSixteenths < 0 ? "-" : "", magnitude / 16,
                      digits, fraction);
    return text;
}

}  // namespace thermo
