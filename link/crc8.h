#pragma once
// The Dallas/Maxim 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, reflected 0x8C).

#include <cstddef>
#include <cstdint>
#include <span>

namespace thermo {

// One bit, as the bus delivers it.
constexpr std::uint8_t crc8UpdateBit(std::uint8_t crc, bool bit) {
    if (bit != static_cast<bool>(crc & 1))
        return static_cast<std::uint8_t>(((crc ^ 0x18) >> 1) | 0x80);
    return static_cast<std::uint8_t>(crc >> 1);
}

// Whole bytes, least significant bit first. A block followed by its CRC byte
// gives 0.
constexpr std::uint8_t crc8(std::span<const std::uint8_t> bytes, std::uint8_t crc = 0) {
    for (std::uint8_t byte : bytes)
        for (int i = 0; i < 8; ++i) crc = crc8UpdateBit(crc, (byte >> i) & 1);
    return crc;
}

}  // namespace thermo
