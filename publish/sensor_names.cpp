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
    char text[24];
    std::snprintf(text, sizeof text, "%.4f", rawSixteenths / 16.0);
    std::string out(text);
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    if (out == "-0") out = "0";
    return out;
}

}  // namespace thermo
