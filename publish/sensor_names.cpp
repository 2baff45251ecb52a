#include "publish/sensor_names.h"

#include <cstdio>
#include <cstdlib>

namespace thermo {

namespace {

void appendHex(std::string& text, std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
}

}  // namespace

std::string romCodeText(const RomCode& rom) {
    std::string text;
    for (std::uint8_t byte : rom) appendHex(text, byte);
    return text;
}

std::string serialText(const RomCode& rom) {
    std::string text;
    for (std::size_t i = 6; i >= 1; --i) appendHex(text, rom[i]);
    return text;
}

std::string isoTimeText(const CivilTime& t) {
    const int offset = std::abs(t.utcOffsetSeconds) / 60;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.utcOffsetSeconds < 0 ? '-' : '+',
                  offset / 60, offset % 60);
    return text;
}

}  // namespace thermo

namespace thermo {

std::string celsiusText(std::int16_t rawSixteenths) {
    const int magnitude = std::abs(static_cast<int>(rawSixteenths));
    // A sixteenth is 0.0625: four decimals are always exact.
    int fraction = magnitude % 16 * 625;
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
