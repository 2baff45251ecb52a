/*
 * Decides whether a scratchpad's temperature may be shown, must be confirmed or is refused. judge
 * first rejects damaged blocks and restarts, then decide compares the value with the last shown
 * reading and with a candidate kept in held_. A held-back block can be settled by passing a second
 * read to confirm, or by a later value close to the candidate. Recent damage, remembered in
 * lastDamage_, narrows the tolerances, so the order in which blocks are judged matters.
 */
#include "measure/reading_acceptance.h"

#include <cstdlib>

namespace thermo {

namespace {

// The register counts sixteenths of a degree: 401 gives 25.0625 °C and -8 gives -0.5000 °C.
QString celsius(int raw) { return QString::number(raw / 16.0, 'f', 4) + QStringLiteral(" °C"); }

int distance(std::int16_t a, std::int16_t b) { return std::abs(int{a} - int{b}); }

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

Verdict refused(std::int16_t raw, Refusal why, QString text) {
    return {Verdict::Kind::Refused, raw, std::move(text), why};
}

}  // namespace

const char* refusalName(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            return "shown";
        case Refusal::Wiring:
            return "shorted or silent line";
        case Refusal::Damaged:
            return "damaged";
        case Refusal::Restarted:
            return "sensor restarted";
        case Refusal::Unfinished:
            return "conversion not finished";
        case Refusal::Unconverted:
            return "conversion not certain";
        case Refusal::PowerOn:
            return "85.0 °C not proven";
        case Refusal::Jump:
            return "jump not confirmed";
        case Refusal::Unconfirmed:
            return "not confirmed on a damaging line";
        case Refusal::Disagreeing:
            return "re-read disagreed";
    }
    return "";
}

bool ReadingAcceptance::damagedBus(std::uint32_t tick) const {
    // Unsigned subtraction stays right when the tick count wraps: damage at 4294967290 seen from
    // tick 4 is 10 ticks old.
    return lastDamage_ && tick - *lastDamage_ <= kRecentTicks;
}

Verdict ReadingAcceptance::judge(const Scratchpad& pad, std::uint32_t tick,
                                 const BlockOrigin& origin) {
    const std::int16_t raw = rawSixteenths(pad);
    if (const std::optional<ScratchpadFault> fault = scratchpadFault(pad)) {
        const bool wiring = isWiringFault(*fault);
        // A shorted or silent line is not counted as damage, so it does not tighten the tolerances
        // for the blocks after it.
        if (!wiring) lastDamage_ = tick;
        return refused(raw, wiring ? Refusal::Wiring : Refusal::Damaged,
                       scratchpadFaultText(pad, *fault));
    }
    // This comes before the marker check, so a block with altered settings counts as damage and is
    // not reported as a restart.
    if (!origin.settingsAsWritten) {
        lastDamage_ = tick;
        return refused(raw, Refusal::Damaged,
                       QStringLiteral("TL or the configuration byte changed: a damaged block"));
    }
    // markerHeld is optional: only a definite false means a restart, while an empty one, with no
    // marker in use, passes on to the value rules.
    if (origin.markerHeld == false)
        return refused(raw, Refusal::Restarted,
                       QStringLiteral("the sensor restarted: it lost power during a conversion"));
    return decide(raw, tick, origin);
}

// Showing a value also drops the candidate, so an old one cannot confirm a later jump.
Verdict ReadingAcceptance::accept(std::int16_t raw, std::uint32_t tick) {
    lastShown_ = Shown{raw, tick};
    held_.reset();
    return {Verdict::Kind::Accepted, raw, QString(), Refusal::None};
}

Verdict ReadingAcceptance::decide(std::int16_t raw, std::uint32_t tick, const BlockOrigin& origin) {
    const bool damaged = damagedBus(tick);
    // With recent damage, a voted block must match exactly (tolerance 0), while others get the
    // narrow damaged-bus tolerance for both the jump and the agreement.
    const int narrow = origin.voted ? 0 : kDamagedBusSixteenths;
    const int jump = damaged ? narrow : kJumpSixteenths;
    const int agree = damaged ? narrow : kAgreeSixteenths;
    const bool recent = lastShown_ && tick - lastShown_->tick <= kRecentTicks;

    if (!origin.fresh) {
        // Damage it is, whatever the block says: the tolerances narrow.
        lastDamage_ = tick;
        // Without a certain conversion the register may still hold an older value, so it passes
        // only when it lies next to a recently shown one. It never becomes a candidate.
        if (recent && distance(raw, lastShown_->raw) <= narrow) return accept(raw, tick);
        return refused(raw, Refusal::Unconverted,
                       QStringLiteral("no conversion certain before this read (a command or the "
                                      "conversion's status did not echo back as sent)"));
    }
    // 85.0 °C is also what the register holds after power-on. It goes through the ordinary rules
    // only if the marker is held and a conversion since is proven; otherwise a recently shown
    // value near 85 must vouch for it.
    if (raw == kPowerOnRaw && !(origin.markerHeld == true && origin.conversionSinceMarker)) {
        if (recent && distance(raw, lastShown_->raw) <= kJumpSixteenths) return accept(raw, tick);
        return refused(raw, Refusal::PowerOn,
                       QStringLiteral("85.0 °C power-on value held back until confirmed"));
    }
    // The candidate is tried before the jump rule, so a real step gets through: with 20.0 °C on
    // show and 35.0 °C held, another 35.0 °C is accepted though it is still 15 degrees away.
    if (held_ && distance(raw, *held_) <= agree) return accept(raw, tick);
    if (recent && distance(raw, lastShown_->raw) <= jump) return accept(raw, tick);
    // A voted block waits for nothing but an identical read.
    if (!origin.voted) held_ = raw;
    if (recent)
        return {Verdict::Kind::HeldBack, raw,
                celsius(raw) + QStringLiteral(" held back until confirmed: a jump from ") +
                    celsius(lastShown_->raw),
                Refusal::Jump};
    if (damaged)
        return {Verdict::Kind::HeldBack, raw,
                celsius(raw) + QStringLiteral(" held back until confirmed: scratchpads were "
                                              "damaged in the last 10 s"),
                Refusal::Unconfirmed};
    // Nothing was shown recently and no damage is known, so there is nothing to compare with and
    // the value is shown at once.
    return accept(raw, tick);
}

Verdict ReadingAcceptance::confirm(const Scratchpad& held, const Scratchpad& again,
                                   std::uint32_t tick) {
    const std::int16_t raw = rawSixteenths(again);
    if (const std::optional<ScratchpadFault> fault = scratchpadFault(again)) {
        const bool wiring = isWiringFault(*fault);
        if (!wiring) lastDamage_ = tick;
        return refused(raw, wiring ? Refusal::Wiring : Refusal::Damaged,
                       scratchpadFaultText(again, *fault));
    }
    // All nine bytes must match, not just the temperature. The jump and marker rules are not
    // applied again, so the caller must pass a block that judge has already held back.
    if (again == held) return accept(raw, tick);
    // One of the two passed its CRC by chance.
    lastDamage_ = tick;
    // Neither value can be relied on, so the candidate goes too and the next reading starts
    // without one.
    held_.reset();
    return refused(raw, Refusal::Disagreeing,
                   QStringLiteral("two reads of one conversion disagree: ") + celsius(raw) +
                       QStringLiteral(" and ") + celsius(rawSixteenths(held)));
}

Verdict ReadingAcceptance::damagedPair(const Scratchpad& pad) {
    return refused(rawSixteenths(pad), Refusal::Disagreeing,
                   QStringLiteral("two reads of one conversion disagree on the sensor's TH byte"));
}

// Only builds the verdict: the candidate, the last shown reading and the damage tick stay as they
// were.
Verdict ReadingAcceptance::unfinished(const Scratchpad& pad, std::uint32_t waitedMs) {
    return refused(rawSixteenths(pad), Refusal::Unfinished,
                   QStringLiteral("conversion not finished after %1 ms").arg(waitedMs));
}

// Only the candidate is dropped; the last shown reading and the damage tick keep ageing by their
// own ticks.
void ReadingAcceptance::noReading() { held_.reset(); }

void ReadingAcceptance::forget() { *this = ReadingAcceptance(); }

}  // namespace thermo
