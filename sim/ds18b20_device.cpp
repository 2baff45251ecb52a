/*
 * Simulates one DS18B20 as a state machine that the bus drives bit by bit. reset() makes it listen
 * for a ROM command; each slot() then receives or sends one bit according to the phase, and a
 * complete command byte selects the next phase. A device that loses the selection or gets an
 * unknown command goes idle until the next reset. Time passes only by asking the clock:
 * updateConversion() settles a finished conversion or a brownout, so reset(), slot() and
 * scratchpad() run it first.
 */
#include "sim/ds18b20_device.h"

#include <algorithm>
#include <cmath>

#include "link/crc8.h"

namespace thermo {

namespace {
constexpr std::uint8_t kDefaultTh = 0x4B;      // 75 degC
constexpr std::uint8_t kDefaultTl = 0x46;      // 70 degC
constexpr std::uint8_t kDefaultConfig = 0x7F;  // 12-bit
constexpr std::int16_t kPowerOnRaw = 0x0550;   // 85 degC
}  // namespace

Ds18b20Device::Rom Ds18b20Device::defaultRom() {
    return {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
}

std::int16_t Ds18b20Device::encodeCelsius(double celsius, std::uint8_t config) {
    const double clamped = std::clamp(celsius, -55.0, 125.0);
    auto raw = static_cast<std::int16_t>(std::lround(clamped * 16.0));
    // Lower resolutions leave their low bits at zero.
    const int resolution = 9 + ((config >> 5) & 3);
    const int dropped = 12 - resolution;
    // Clearing bits rounds down, also below zero. 25.3 degC is 405 sixteenths; at 9 bits three
    // bits go, leaving 400, or 25.0 degC, while -0.1 degC goes from -2 to -8, or -0.5 degC.
    raw = static_cast<std::int16_t>(raw & ~((1 << dropped) - 1));
    return raw;
}

Ds18b20Device::Ds18b20Device(Clock nowMs, std::uint32_t seed)
    : nowMs_(std::move(nowMs)),
      rom_(defaultRom()),
      eeprom_{kDefaultTh, kDefaultTl, kDefaultConfig},
      random_(seed) {
    powerOn();
}

// Limits and configuration are reloaded from the EEPROM, so scratchpad writes that were never
// copied are lost, and a running conversion is dropped. The idle phase keeps the device silent
// until a reset.
void Ds18b20Device::powerOn() {
    registers_ = {static_cast<std::uint8_t>(kPowerOnRaw & 0xFF),
                  static_cast<std::uint8_t>(kPowerOnRaw >> 8),
                  eeprom_[0],
                  eeprom_[1],
                  eeprom_[2],
                  0xFF,
                  0x0C,
                  0x10};
    converting_ = false;
    brownoutAfterMs_.reset();
    phase_ = Phase::Idle;
}

Ds18b20Device::Rom Ds18b20Device::romOnBus() const {
    Rom rom = rom_;
    // Only the copy is spoiled; reading, matching and searching all go through here, so they agree
    // on the same bad code.
    if (corruptRomCrc_) rom[7] ^= 0x5A;
    return rom;
}

Ds18b20Device::Scratchpad Ds18b20Device::scratchpad() {
    updateConversion();
    Scratchpad pad{};
    std::copy(registers_.begin(), registers_.end(), pad.begin());
    pad[8] = crc8(std::span<const std::uint8_t>(registers_.data(), registers_.size()));
    return pad;
}

void Ds18b20Device::updateConversion() {
    if (!converting_) return;
    // Unsigned 32-bit arithmetic survives a clock that wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const std::uint32_t elapsed = nowMs_() - conversionStart_;
    // Tested before completion: when both times have passed by this call, the brownout came first
    // and the result must not appear.
    if (brownoutAfterMs_ && elapsed >= *brownoutAfterMs_) {
        powerOn();
        return;
    }
    if (elapsed < conversionMs_) return;
    const std::int16_t raw = encodeCelsius(conversionCelsius_, registers_[4]);
    registers_[0] = static_cast<std::uint8_t>(raw & 0xFF);
    registers_[1] = static_cast<std::uint8_t>((raw >> 8) & 0xFF);
    converting_ = false;
}

bool Ds18b20Device::alarmCondition() {
    updateConversion();
    const auto raw = static_cast<std::int16_t>(registers_[0] | (registers_[1] << 8));
    // The alarm compares TH and TL with bits 11 to 4 of the temperature:
    // whole degrees rounded down, also below zero.
    const int whole = raw >> 4;
    // Limits are signed bytes and equality counts. With the default limits the power-on value
    // raises the alarm, as 85 is at least 75.
    return whole >= static_cast<std::int8_t>(registers_[2]) ||
           whole <= static_cast<std::int8_t>(registers_[3]);
}

bool Ds18b20Device::reset() {
    // Done before the phase is set: a brownout found later would put the phase back to idle and
    // lose the command. A conversion still running goes on through the reset.
    updateConversion();
    beginReceiveByte(Phase::RomCommand);
    return true;
}

void Ds18b20Device::beginReceiveByte(Phase phase) {
    phase_ = phase;
    rxByte_ = 0;
    rxBits_ = 0;
}

void Ds18b20Device::transmitBytes(const std::uint8_t* bytes, std::size_t count) {
    txBits_.clear();
    for (std::size_t i = 0; i < count; ++i)
        for (int b = 0; b < 8; ++b) txBits_.push_back(((bytes[i] >> b) & 1) != 0);
    txIndex_ = 0;
    phase_ = Phase::Transmit;
    functionAfterTransmit_ = false;
}

void Ds18b20Device::onRomCommand(std::uint8_t command) {
    switch (command) {
        case 0x33: {  // READ ROM
            const Rom rom = romOnBus();
            transmitBytes(rom.data(), rom.size());
            // Set after transmitBytes, which clears it; it lets a function command follow the last
            // ROM bit.
            functionAfterTransmit_ = true;
            break;
        }
        case 0xCC:  // SKIP ROM
            beginReceiveByte(Phase::FunctionCommand);
            break;
        case 0x55:  // MATCH ROM
            phase_ = Phase::MatchRom;
            bitIndex_ = 0;
            break;
        case 0xF0:  // SEARCH ROM
            phase_ = Phase::SearchRom;
            bitIndex_ = 0;
            searchStep_ = 0;
            break;
        case 0xEC:  // ALARM SEARCH
            if (alarmCondition()) {
                phase_ = Phase::SearchRom;
                bitIndex_ = 0;
                searchStep_ = 0;
            } else {
                phase_ = Phase::Idle;
            }
            break;
        default:
            phase_ = Phase::Idle;
            break;
    }
}

void Ds18b20Device::onFunctionCommand(std::uint8_t command) {
    if (romOnly_) {
        phase_ = Phase::Idle;
        return;
    }
    updateConversion();
    switch (command) {
        case 0x44:  // CONVERT T
            converting_ = true;
            conversionStart_ = nowMs_();
            conversionCelsius_ = temperature_;
            brownoutAfterMs_.reset();
            if (supplyCollapse_ ||
                (brownoutRate_ > 0.0 && std::bernoulli_distribution(brownoutRate_)(random_)))
                brownoutAfterMs_ = std::uniform_int_distribution<std::uint32_t>(
                    0, conversionMs_ > 0 ? conversionMs_ - 1 : 0)(random_);
            phase_ = Phase::Converting;
            break;
        case 0xBE: {  // READ SCRATCHPAD
            const Scratchpad pad = scratchpad();
            transmitBytes(pad.data(), pad.size());
            break;
        }
        case 0x4E:  // WRITE SCRATCHPAD: TH, TL, configuration
            rxBytes_.clear();
            beginReceiveByte(Phase::Receive);
            break;
        case 0x48:  // COPY SCRATCHPAD
            eeprom_ = {registers_[2], registers_[3], registers_[4]};
            txBits_.clear();
            txIndex_ = 0;
            phase_ = Phase::Transmit;  // done at once: read slots give 1
            break;
        case 0xB8:  // RECALL E2
            registers_[2] = eeprom_[0];
            registers_[3] = eeprom_[1];
            registers_[4] = eeprom_[2];
            txBits_.clear();
            txIndex_ = 0;
            phase_ = Phase::Transmit;
            break;
        case 0xB4:  // READ POWER SUPPLY: external supply answers 1
            txBits_.clear();
            txIndex_ = 0;
            phase_ = Phase::Transmit;
            break;
        default:
            phase_ = Phase::Idle;
            break;
    }
}

// Each ROM bit takes three slots: the device sends its bit, then the complement, then reads the
// master's choice. On the shared line devices with different bits make both reads 0, which shows
// the master a branch. A device whose bit was not chosen drops out.
bool Ds18b20Device::searchBit(bool masterWritesOne) {
    const Rom rom = romOnBus();
    const bool own = ((rom[bitIndex_ / 8] >> (bitIndex_ % 8)) & 1) != 0;
    switch (searchStep_) {
        case 0:
            searchStep_ = 1;
            return own;
        case 1:
            searchStep_ = 2;
            return !own;
        default:
            searchStep_ = 0;
            if (masterWritesOne != own) {
                phase_ = Phase::Idle;
            } else if (++bitIndex_ == 64) {
                beginReceiveByte(Phase::FunctionCommand);
            }
            return true;
    }
}

bool Ds18b20Device::slot(bool masterWritesOne) {
    updateConversion();  // a brownout since the last slot leaves the sensor deaf
    switch (phase_) {
        case Phase::Idle:
            return true;
        case Phase::RomCommand:
        case Phase::FunctionCommand:
        case Phase::Receive: {
            if (masterWritesOne) rxByte_ |= static_cast<std::uint8_t>(1u << rxBits_);
            if (++rxBits_ < 8) return true;
            const std::uint8_t byte = rxByte_;
            // Cleared before the byte is handled, because data bytes of a scratchpad write follow
            // each other without beginReceiveByte.
            rxByte_ = 0;
            rxBits_ = 0;
            if (phase_ == Phase::RomCommand) {
                onRomCommand(byte);
            } else if (phase_ == Phase::FunctionCommand) {
                onFunctionCommand(byte);
            } else {
                // Bytes 1, 2 and 3 land in registers 2, 3 and 4 as they arrive, so a write cut
                // short by a reset keeps those already received. A configuration byte of 0xFF is
                // stored as 0x7F.
                rxBytes_.push_back(byte);
                // Only the resolution bits of the configuration can be
                // written; the others read 0 (bit 7) and 1 (bits 0 to 4).
                registers_[1 + rxBytes_.size()] =
                    rxBytes_.size() == 3 ? static_cast<std::uint8_t>((byte & 0x60) | 0x1F) : byte;
                if (rxBytes_.size() == 3) phase_ = Phase::Idle;
            }
            return true;
        }
        case Phase::MatchRom: {
            const Rom rom = romOnBus();
            const bool own = ((rom[bitIndex_ / 8] >> (bitIndex_ % 8)) & 1) != 0;
            if (own != masterWritesOne) {
                phase_ = Phase::Idle;
            } else if (++bitIndex_ == 64) {
                beginReceiveByte(Phase::FunctionCommand);
            }
            return true;
        }
        case Phase::SearchRom:
            return searchBit(masterWritesOne);
        case Phase::Transmit: {
            // Past the last bit the line is left high, which is also how the commands with an
            // empty buffer answer 1.
            if (txIndex_ >= txBits_.size()) return true;
            const bool bit = txBits_[txIndex_++];
            if (txIndex_ == txBits_.size() && functionAfterTransmit_) {
                functionAfterTransmit_ = false;
                beginReceiveByte(Phase::FunctionCommand);
            }
            return bit;
        }
        case Phase::Converting:
            // Read slots give 0 until the time is up. After a brownout the phase is idle, so the
            // slot reads 1 as if finished while the registers hold 85 degC.
            return !converting_;
    }
    return true;
}

}  // namespace thermo
