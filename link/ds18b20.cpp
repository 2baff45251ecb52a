#include "link/ds18b20.h"

#include <algorithm>
#include <array>

#include "link/crc8.h"
#include "link/one_wire_link.h"

namespace thermo {

namespace {

bool allBytes(const Scratchpad& pad, std::uint8_t value) {
    return std::all_of(pad.begin(), pad.end(), [value](std::uint8_t b) { return b == value; });
}

}  // namespace

Reading decodeTemperature(std::uint8_t lsb, std::uint8_t msb) {
    return tenthsOf(static_cast<std::int16_t>(static_cast<std::uint16_t>(msb << 8 | lsb)));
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

std::optional<Scratchpad> readScratchpad(OneWireLink& link) {
    if (!link.BusReset()) return std::nullopt;
    // The two commands and the nine bytes' slots in one burst: on a USB or
    // network link every burst costs a round trip.
    std::array<std::uint8_t, 2 + std::tuple_size_v<Scratchpad>> bytes{};
    bytes.fill(0xFF);
    bytes[0] = rom_command::kSkipRom;
    bytes[1] = function_command::kReadScratchpad;
    link.touchBytes(bytes);
    Scratchpad pad{};
    std::copy(bytes.begin() + 2, bytes.end(), pad.begin());
    return pad;
}

bool writeScratchpad(OneWireLink& link, std::uint8_t th, std::uint8_t tl, std::uint8_t config) {
    if (!link.BusReset()) return false;
    std::array<std::uint8_t, 5> bytes{rom_command::kSkipRom, function_command::kWriteScratchpad, th,
                                      tl, config};
    link.touchBytes(bytes);
    return true;
}

std::optional<bool> readsExternalPower(OneWireLink& link) {
    if (!link.BusReset()) return std::nullopt;
    std::array<std::uint8_t, 3> bytes{rom_command::kSkipRom, function_command::kReadPowerSupply,
                                      0xFF};
    link.touchBytes(bytes);
    const std::uint8_t echoes = bytes[2];
    if (echoes == 0xFF) return true;
    if (echoes == 0x00) return false;
    return std::nullopt;
}

ConversionStatus conversionStatusOf(std::uint8_t echoes) {
    if (echoes == 0x00) return ConversionStatus::Converting;
    // Least significant bit first: zeros, then ones from the slot in which
    // the conversion ended.
    const unsigned ones = static_cast<unsigned>(~echoes) & 0xFFu;  // the zeros, as ones
    if ((ones & (ones + 1u)) == 0u) return ConversionStatus::Done;
    return ConversionStatus::Unclear;
}

ConversionStatus conversionStatus(OneWireLink& link) {
    return conversionStatusOf(link.TouchByte(0xFF));
}

}  // namespace thermo
