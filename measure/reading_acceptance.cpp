#include "measure/reading_acceptance.h"

#include <algorithm>
#include <cstdlib>

#include "link/crc8.h"

namespace thermo::measure {

namespace {

constexpr std::int16_t kMinRaw = -880;  // -55 degC
constexpr std::int16_t kMaxRaw = 2000;  // +125 degC
constexpr std::uint8_t kConfigZeroBits = 0x80;
constexpr std::uint8_t kConfigOneBits = 0x1F;

QString celsius(int raw) { return QString::number(raw / 16.0, 'f', 4) + QStringLiteral(" °C"); }

bool allBytes(const Scratchpad& pad, std::uint8_t value) {
    return std::all_of(pad.begin(), pad.end(), [value](std::uint8_t b) { return b == value; });
}

int distance(std::int16_t a, std::int16_t b) { return std::abs(int{a} - int{b}); }

}  // namespace

std::int16_t RawSixteenths(const Scratchpad& pad) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(pad[1] << 8 | pad[0]));
}

std::optional<QString> ScratchpadFault(const Scratchpad& pad) {
    if (allBytes(pad, 0x00)) return QStringLiteral("scratchpad all 0x00: data line shorted");
    if (allBytes(pad, 0xFF)) return QStringLiteral("scratchpad all 0xFF: no sensor answering");
    if (crc8(pad) != 0) return QStringLiteral("scratchpad CRC-8 does not match");
    const std::uint8_t config = pad[4];
    if ((config & kConfigZeroBits) != 0 || (config & kConfigOneBits) != kConfigOneBits)
        return QStringLiteral("configuration byte 0x%1 is not a DS18B20's")
            .arg(QString::number(config, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    const std::int16_t raw = RawSixteenths(pad);
    if (raw < kMinRaw || raw > kMaxRaw)
        return celsius(raw) + QStringLiteral(" is outside the sensor's range of -55 to +125 °C");
    return std::nullopt;
}

Verdict ReadingAcceptance::judge(const Scratchpad& pad, std::uint32_t tick) {
    if (const std::optional<QString> fault = ScratchpadFault(pad)) {
        // A shorted or silent bus is a state of the wiring; anything else
        // means blocks are being damaged, and a CRC match may be chance.
        if (!allBytes(pad, 0x00) && !allBytes(pad, 0xFF)) lastDamage_ = tick;
        noReading();
        return {Verdict::Kind::Refused, RawSixteenths(pad), *fault};
    }
    const std::int16_t raw = RawSixteenths(pad);
    const Verdict verdict = decide(raw, tick);
    powerOnRun_ = raw == kPowerOnRaw ? powerOnRun_ + 1 : 0;
    if (raw != kPowerOnRaw) onlyPowerOnSoFar_ = false;
    if (verdict.kind == Verdict::Kind::Accepted) {
        lastShown_ = Shown{raw, tick};
        previousShown_ = true;
        held_.reset();
    } else {
        previousShown_ = false;
        held_ = raw;
    }
    return verdict;
}

Verdict ReadingAcceptance::decide(std::int16_t raw, std::uint32_t tick) {
    const bool damaged = lastDamage_ && tick - *lastDamage_ <= kRecentTicks;
    const int jump = damaged ? kDamagedBusSixteenths : kJumpSixteenths;
    const int agree = damaged ? kDamagedBusSixteenths : kAgreeSixteenths;
    const bool recent = lastShown_ && tick - lastShown_->tick <= kRecentTicks;
    const Verdict accepted{Verdict::Kind::Accepted, raw, QString()};
    const auto heldBack = [raw](QString why) {
        return Verdict{Verdict::Kind::HeldBack, raw, celsius(raw) + QStringLiteral(" ") + why};
    };

    if (raw == kPowerOnRaw) {
        if (previousShown_ && distance(raw, lastShown_->raw) <= jump) return accepted;
        if (onlyPowerOnSoFar_ && powerOnRun_ + 1 >= kPowerOnRepeats) return accepted;
        return {Verdict::Kind::HeldBack, raw,
                QStringLiteral("85.0 °C power-on value held back until confirmed")};
    }
    if (held_ && distance(raw, *held_) <= agree) return accepted;
    if (recent && distance(raw, lastShown_->raw) <= jump) return accepted;
    if (recent)
        return heldBack(QStringLiteral("held back until confirmed: a jump from ") +
                        celsius(lastShown_->raw));
    if (damaged)
        return heldBack(
            QStringLiteral("held back until confirmed: scratchpads were damaged in the last 10 s"));
    return accepted;
}

Verdict ReadingAcceptance::unconverted(const Scratchpad& pad, std::uint32_t tick) {
    if (!allBytes(pad, 0x00) && !allBytes(pad, 0xFF)) lastDamage_ = tick;
    noReading();
    return {Verdict::Kind::Refused, RawSixteenths(pad),
            QStringLiteral("no conversion was started before this read (its command did not "
                           "echo back as sent)")};
}

void ReadingAcceptance::noReading() {
    previousShown_ = false;
    held_.reset();
    powerOnRun_ = 0;
}

void ReadingAcceptance::forget() { *this = ReadingAcceptance(); }

}  // namespace thermo::measure
