#include "measure/reading_acceptance.h"

#include <cstdlib>

namespace thermo {

namespace {

QString celsius(int raw) { return QString::number(raw / 16.0, 'f', 4) + QStringLiteral(" °C"); }

int distance(std::int16_t a, std::int16_t b) { return std::abs(int{a} - int{b}); }

// A shorted or silent bus is a state of the wiring; anything else means
// blocks are being damaged, and a CRC match may be chance.
bool damaged(const Scratchpad& pad) {
    const std::optional<ScratchpadFault> fault = scratchpadFault(pad);
    return !fault || !isWiringFault(*fault);
}

// Rules 1 and 2 on one block, in words for a log.
QString scratchpadFaultText(const Scratchpad& pad, ScratchpadFault fault) {
    switch (fault) {
        case ScratchpadFault::AllZeros:
            return QStringLiteral("scratchpad all 0x00: data line shorted");
        case ScratchpadFault::AllOnes:
            return QStringLiteral("scratchpad all 0xFF: no sensor answering");
        case ScratchpadFault::CrcMismatch:
            return QStringLiteral("scratchpad CRC-8 does not match");
        case ScratchpadFault::Configuration:
            return QStringLiteral("configuration byte 0x%1 is not a DS18B20's")
                .arg(QString::number(pad[kConfigurationByte], 16)
                         .toUpper()
                         .rightJustified(2, QLatin1Char('0')));
        case ScratchpadFault::OutOfRange:
            return celsius(rawSixteenths(pad)) +
                   QStringLiteral(" is outside the sensor's range of -55 to +125 °C");
    }
    return QString();
}

}  // namespace

Verdict ReadingAcceptance::judge(const Scratchpad& pad, std::uint32_t tick) {
    if (const std::optional<ScratchpadFault> fault = scratchpadFault(pad)) {
        if (!isWiringFault(*fault)) lastDamage_ = tick;
        noReading();
        return {Verdict::Kind::Refused, rawSixteenths(pad), scratchpadFaultText(pad, *fault)};
    }
    const std::int16_t raw = rawSixteenths(pad);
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
    if (damaged(pad)) lastDamage_ = tick;
    noReading();
    return {Verdict::Kind::Refused, rawSixteenths(pad),
            QStringLiteral("no conversion was started before this read (its command did not "
                           "echo back as sent)")};
}

void ReadingAcceptance::noReading() {
    previousShown_ = false;
    held_.reset();
    powerOnRun_ = 0;
}

void ReadingAcceptance::forget() { *this = ReadingAcceptance(); }

}  // namespace thermo
