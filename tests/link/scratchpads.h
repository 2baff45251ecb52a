#pragma once
// Scratchpads as a 12-bit sensor sends them, for tests that hand blocks to
// the checks directly.

#include <cstdint>
#include <span>

#include "link/crc8.h"
#include "link/ds18b20.h"

namespace thermo::testing {

// The temperature register `raw` (1/16 degC), TH, TL, the configuration
// byte, three reserved bytes and a matching CRC.
inline Scratchpad padOf(int raw, std::uint8_t config = 0x7F) {
    Scratchpad pad{static_cast<std::uint8_t>(raw & 0xFF),
                   static_cast<std::uint8_t>((raw >> 8) & 0xFF),
                   0x4B,
                   0x46,
                   config,
                   0xFF,
                   0x0C,
                   0x10,
                   0};
    pad[8] = crc8(std::span<const std::uint8_t>(pad.data(), 8));
    return pad;
}

inline Scratchpad filled(std::uint8_t byte) {
    Scratchpad pad;
    pad.fill(byte);
    return pad;
}

}  // namespace thermo::testing
