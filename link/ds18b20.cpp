#include "link/ds18b20.h"

#include <algorithm>
#include <cmath>

#include "link/crc8.h"

namespace thermo {

namespace {

bool allBytes(const Scratchpad& pad, std::uint8_t value) {
    return std::all_of(pad.begin(), pad.end(), [value](std::uint8_t b) { return b == value; });
}

}  // namespace

Reading decodeTemperature(std::uint8_t lsb, std::uint8_t msb) {
    Reading reading;
    reading.negative = msb > 8;
    std::uint32_t raw = static_cast<std::uint32_t>(msb) * 256u + lsb;
    if (reading.negative) raw = 65536u - raw;
    const std::uint32_t scaled = (raw * 10u) % 65536u;
    reading.tenths = static_cast<std::uint16_t>(std::trunc(static_cast<double>(scaled) / 16.0));
    return reading;
}

std::int16_t rawSixteenths(const Scratchpad& pad) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(pad[1] << 8 | pad[0]));
}

std::optional<ScratchpadFault> scratchpadFault(const Scratchpad& pad) {
    if (allBytes(pad, 0x00)) return ScratchpadFault::AllZeros;
    if (allBytes(pad, 0xFF)) return ScratchpadFault::AllOnes;
    if (crc8(pad) != 0) return ScratchpadFault::CrcMismatch;
    const std::uint8_t config = pad[kConfigurationByte];
    if ((config & kConfigurationZeroBits) != 0 ||
        (config & kConfigurationOneBits) != kConfigurationOneBits)
        return ScratchpadFault::Configuration;
    const std::int16_t raw = rawSixteenths(pad);
    if (raw < kMinSixteenths || raw > kMaxSixteenths) return ScratchpadFault::OutOfRange;
    return std::nullopt;
}

std::optional<Reading> readingFromScratchpad(const Scratchpad& pad) {
    if (scratchpadFault(pad)) return std::nullopt;
    return decodeTemperature(pad[0], pad[1]);
}

}  // namespace thermo
