#pragma once
// The DS18B20 as this program talks to it: its command bytes, the two blocks
// it sends (the 64-bit ROM code and the nine-byte scratchpad), the decode of
// its temperature register, and the checks that judge one scratchpad on its
// own. Whether a sound scratchpad may be shown also depends on the ones
// before it; that is measure/reading_acceptance.h.
//
// Numbers from the DS18B20 data sheet:
//  - ROM code: eight bytes in bus order, byte 0 the family code (0x28),
//    bytes 1 to 6 the 48-bit serial number, least significant byte first,
//    byte 7 the CRC-8 of bytes 0 to 6;
//  - scratchpad: temperature LSB and MSB, TH, TL, configuration, three
//    reserved bytes, then the CRC-8 of the other eight;
//  - CRC-8: x^8 + x^5 + x^4 + 1 (link/crc8.h); a block followed by its CRC
//    byte gives 0;
//  - configuration register (byte 4): bit 7 reads 0 and bits 0 to 4 read 1;
//    only the resolution bits 5 and 6 can change;
//  - temperature: two's complement in 1/16 degC at 12 bits, within -55 degC
//    (0xFC90) and +125 degC (0x07D0); it holds +85 degC (0x0550) after
//    power-up until a conversion ends, and a conversion takes up to 750 ms
//    at 12 bits;
//  - TH, TL (bytes 2 and 3) and the configuration are loaded from EEPROM at
//    every power-on; WRITE SCRATCHPAD changes only these volatile copies,
//    and only COPY SCRATCHPAD (never sent here) stores them in EEPROM;
//  - read slots after CONVERT T answer 0 while an externally powered sensor
//    converts and 1 once it is done; a parasite-powered one cannot say;
//  - READ POWER SUPPLY: a parasite-powered sensor answers its read slot
//    with 0, an externally powered one with 1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "state/station_status.h"
#include "state/temperature_text.h"

namespace thermo {

class OneWireLink;

namespace rom_command {
inline constexpr std::uint8_t kReadRom = 0x33;  // one device on the bus only
// Followed by the eight bytes of a ROM code: only that device listens on.
inline constexpr std::uint8_t kMatchRom = 0x55;
inline constexpr std::uint8_t kSkipRom = 0xCC;
}  // namespace rom_command

namespace function_command {
inline constexpr std::uint8_t kConvertT = 0x44;
// Copies TH, TL and the configuration from EEPROM into the scratchpad.
inline constexpr std::uint8_t kRecallE2 = 0xB8;
inline constexpr std::uint8_t kReadScratchpad = 0xBE;
// Followed by TH, TL and the configuration byte.
inline constexpr std::uint8_t kWriteScratchpad = 0x4E;
inline constexpr std::uint8_t kReadPowerSupply = 0xB4;
}  // namespace function_command

inline constexpr std::size_t kFamilyCodeByte = 0;
inline constexpr std::size_t kSerialFirstByte = 1;  // least significant
inline constexpr std::size_t kSerialLastByte = 6;   // most significant

using Scratchpad = std::array<std::uint8_t, 9>;
inline constexpr std::size_t kThByte = 2;
inline constexpr std::size_t kTlByte = 3;
inline constexpr std::size_t kConfigurationByte = 4;

inline constexpr std::int16_t kMinSixteenths = -880;        // -55 degC
inline constexpr std::int16_t kMaxSixteenths = 2000;        // +125 degC
inline constexpr std::int16_t kPowerOnSixteenths = 0x0550;  // +85 degC
inline constexpr std::uint8_t kConfigurationZeroBits = 0x80;
inline constexpr std::uint8_t kConfigurationOneBits = 0x1F;

// The two temperature bytes as a sign and tenths (Reading and the rule:
// state/temperature_text.h).
Reading decodeTemperature(std::uint8_t lsb, std::uint8_t msb);

// The temperature register of a block, in 1/16 degC.
std::int16_t rawSixteenths(const Scratchpad& pad);

// Why one block is not a sensor's scratchpad, checked in this order.
enum class ScratchpadFault {
    AllZeros,       // a shorted data line: its CRC matches
    AllOnes,        // no sensor driving the line
    CrcMismatch,    // damaged on the way
    Configuration,  // the fixed bits of byte 4 are wrong
    OutOfRange,     // beyond -55 to +125 degC
};
// The configuration and range checks catch most of the one damaged block in
// 256 that an 8-bit CRC lets through, and a block shifted by a slipped bit.
std::optional<ScratchpadFault> scratchpadFault(const Scratchpad& pad);

// A shorted or silent line rather than damaged data.
inline bool isWiringFault(ScratchpadFault fault) {
    return fault == ScratchpadFault::AllZeros || fault == ScratchpadFault::AllOnes;
}

// The reading in a sound block, or none.
std::optional<Reading> readingFromScratchpad(const Scratchpad& pad);

// Whom a transaction speaks to: none, the one device of the bus (SKIP ROM);
// a ROM code, that device among several (MATCH ROM and its eight bytes, in
// the same burst as the function command).
using SensorAddress = std::optional<RomCode>;

// The ROM command bytes that open a transaction for `address`: 1 or 9.
std::size_t addressBytes(const SensorAddress& address);

// Bus transactions on one sensor.
//
// A reset, the address, READ SCRATCHPAD and all nine bytes, in one burst
// after the reset: the one place a scratchpad is read, first reads and
// re-reads alike. None when the reset found no presence pulse (nothing more
// is sent then). A device that does not answer its MATCH ROM leaves the
// line high: all nine bytes 0xFF.
std::optional<Scratchpad> readScratchpad(OneWireLink& link, const SensorAddress& address = {});

// A reset, the address, WRITE SCRATCHPAD with TH, TL and the configuration.
// False when the reset found no presence pulse.
bool writeScratchpad(OneWireLink& link, std::uint8_t th, std::uint8_t tl, std::uint8_t config,
                     const SensorAddress& address = {});

// A reset, the address, READ POWER SUPPLY: true when the sensor says it has
// its own supply, false for parasite power; none without presence or when
// the eight read slots disagree (a damaged echo).
std::optional<bool> readsExternalPower(OneWireLink& link, const SensorAddress& address = {});

// What eight read slots sent after CONVERT T, before any reset, say.
enum class ConversionStatus {
    Converting,  // all eight 0: the sensor holds the line low while it works
    Done,        // 1, or 0 turning to 1 within the byte: finished
    Unclear,     // any other pattern: an echo was damaged
};
ConversionStatus conversionStatus(OneWireLink& link);
// The same judgement on the byte those slots gave.
ConversionStatus conversionStatusOf(std::uint8_t echoes);

}  // namespace thermo
