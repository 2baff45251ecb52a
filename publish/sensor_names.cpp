#include "publish/sensor_names.h"

#include <cstdio>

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

}  // namespace thermo
