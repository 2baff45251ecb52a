#pragma once
// One temperature reading as the sensor's scratchpad delivers it, and what the
// window shows of it: a sign and a magnitude in tenths of a degree Celsius,
// truncated toward zero, then five display characters such as " 25.0",
// " -0.5" or "-10.1".

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace thermo::measure {

struct Reading {
    bool negative = false;
    std::uint16_t tenths = 0;

    friend bool operator==(const Reading&, const Reading&) = default;
};

using Scratchpad = std::array<std::uint8_t, 9>;

// The two temperature bytes (two's complement, 1/16 degC per unit) as a sign
// and tenths. The high byte counts as negative above 8; the division by 16 is
// done in floating point and truncated, never rounded.
Reading DecodeTemperature(std::uint8_t lsb, std::uint8_t msb);

// The reading in a full scratchpad, or none when the block is not a sound one
// (measure/reading_acceptance.h, rules 1 and 2: the CRC-8, all zeros or all
// ones, the configuration byte, the sensor's range). Whether a sound reading
// may be shown depends on the readings before it as well.
std::optional<Reading> ReadingFromScratchpad(const Scratchpad& pad);

// Five characters: up to three for the sign and whole degrees, right-aligned
// with spaces, then "." and the tenths digit.
QString DisplayText(const Reading& reading);

}  // namespace thermo::measure
