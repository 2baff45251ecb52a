/*
 * Speaks the DS18B20's commands over a 1-Wire link and judges what comes back. Every addressed
 * command goes through transaction(), which resets the bus and sends address, command and data in
 * one burst. Reading and judging are separate: readScratchpad returns the bytes as sampled, and
 * scratchpadFault or readingFromScratchpad must check them before they count as a temperature.
 */
#include "link/ds18b20.h"

#include <algorithm>
#include <array>
#include <span>

#include "link/crc8.h"
#include "link/one_wire_link.h"

namespace thermo {

namespace {

bool allBytes(const Scratchpad& pad, std::uint8_t value) {
    return std::all_of(pad.begin(), pad.end(), [value](std::uint8_t b) { return b == value; });
}

}  // namespace

Reading decodeTemperature(std::uint8_t lsb, std::uint8_t msb) {
    // The cast to a signed 16-bit value restores the sign: bytes 0xFF and 0x5E give -162
    // sixteenths, or -10.125 degrees.
    return tenthsOf(static_cast<std::int16_t>(static_cast<std::uint16_t>(msb << 8 | lsb)));
}

std::int16_t rawSixteenths(const Scratchpad& pad) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(pad[1] << 8 | pad[0]));
}

std::optional<ScratchpadFault> scratchpadFault(const Scratchpad& pad) {
    // Must come before the CRC check: the CRC of all zeros is 0, so a line stuck low would pass
    // it.
    if (allBytes(pad, 0x00)) return ScratchpadFault::AllZeros;
    if (allBytes(pad, 0xFF)) return ScratchpadFault::AllOnes;
    if (crc8(pad) != 0) return ScratchpadFault::CrcMismatch;
    // A matching CRC shows only that the bytes agree with each other, so the fixed configuration
    // bits and the range are checked as well.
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

std::size_t addressBytes(const SensorAddress& address) {
    return address ? 1 + std::tuple_size_v<RomCode> : 1;
}

namespace {

// A reset, then the address, the function command and `tail` in one burst;
// `tail` comes back as sampled. False without presence (nothing sent then).
bool transaction(OneWireLink& link, const SensorAddress& address, std::uint8_t command,
                 std::span<std::uint8_t> tail) {
    if (!link.BusReset()) return false;
    // On a USB or network link every burst costs a round trip: the whole
    // transaction after its reset is one.
    std::array<std::uint8_t, 1 + std::tuple_size_v<RomCode> + 1 + 9> bytes{};
    // The buffer leaves room for nine bytes of tail, so callers must not pass more.
    std::size_t n = 0;
    if (address) {
        bytes[n++] = rom_command::kMatchRom;
        for (const std::uint8_t b : *address) bytes[n++] = b;
    } else {
        bytes[n++] = rom_command::kSkipRom;
    }
    bytes[n++] = command;
    const std::size_t head = n;
    for (const std::uint8_t b : tail) bytes[n++] = b;
    // The exchange works in place: each byte sent is replaced by what the bus showed meanwhile,
    // which is why the tail can be copied out afterwards.
    link.touchBytes(std::span<std::uint8_t>(bytes.data(), n));
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(head),
              bytes.begin() + static_cast<std::ptrdiff_t>(n), tail.begin());
    return true;
}

}  // namespace

std::optional<Scratchpad> readScratchpad(OneWireLink& link, const SensorAddress& address) {
    Scratchpad pad{};
    // Sending ones gives the read slots in which the sensor can pull the line low; zeros would
    // hide its answer.
    pad.fill(0xFF);
    if (!transaction(link, address, function_command::kReadScratchpad, pad)) return std::nullopt;
    return pad;
}

bool writeScratchpad(OneWireLink& link, std::uint8_t th, std::uint8_t tl, std::uint8_t config,
                     const SensorAddress& address) {
    std::array<std::uint8_t, 3> values{th, tl, config};
    // True says only that a sensor answered the reset. The sampled echo in values is dropped, so
    // reading the scratchpad back is the way to confirm the write.
    return transaction(link, address, function_command::kWriteScratchpad, values);
}

std::optional<bool> readsExternalPower(OneWireLink& link, const SensorAddress& address) {
    std::array<std::uint8_t, 1> echo{0xFF};
    if (!transaction(link, address, function_command::kReadPowerSupply, echo)) return std::nullopt;
    // A sensor on parasite power pulls the line low. A mixture of bits fits neither answer and
    // gives no value.
    if (echo[0] == 0xFF) return true;
    if (echo[0] == 0x00) return false;
    return std::nullopt;
}

ConversionStatus conversionStatusOf(std::uint8_t echoes) {
    // Has to be tested first: inverted, 0x00 becomes 0xFF, which the test below would take for
    // Done.
    if (echoes == 0x00) return ConversionStatus::Converting;
    // Least significant bit first: zeros, then ones from the slot in which
    // the conversion ended.
    const unsigned ones = static_cast<unsigned>(~echoes) & 0xFFu;  // the zeros, as ones
    // True when the inverted bits are one block from bit 0 up. Echo 0xF0 inverts to 0x0F, and 0x0F
    // & 0x10 is 0: done. Echo 0x0F inverts to 0xF0, and 0xF0 & 0xF1 is not 0: unclear.
    if ((ones & (ones + 1u)) == 0u) return ConversionStatus::Done;
    return ConversionStatus::Unclear;
}

ConversionStatus conversionStatus(OneWireLink& link) {
    // Sends no reset or command, only eight read slots, so it must follow the conversion command
    // directly.
    return conversionStatusOf(link.TouchByte(0xFF));
}

}  // namespace thermo
