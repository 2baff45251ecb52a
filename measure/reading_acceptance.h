#pragma once
// Which scratchpads become a shown and written temperature. A wrong
// temperature sent out under the station's call sign is worse than none, so a
// reading must pass every rule below; anything else is no reading.
//
// The data sheet's numbers are in link/ds18b20.h; how the cycle learns
// whether the sensor restarted is measure/power_on_marker.h.
//
// The rules, in order:
//  1. the CRC-8 matches and the bytes are not all 0x00 (a shorted bus, whose
//     CRC matches) or all 0xFF (no sensor driving the line);
//  2. the configuration byte has the fixed bits and the temperature is in
//     range; an 8-bit CRC lets one damaged block in 256 through, and a block
//     shifted by a slipped bit fails these (rules 1 and 2 judge one block
//     alone: scratchpadFault in link/ds18b20.h);
//  3. the sensor did not restart since its marker was written: a restart
//     (a supply too weak for the conversion current) leaves the power-on
//     scratchpad, 85.0 degC, which must never be shown;
//  4. the block is this cycle's conversion: SKIP ROM and CONVERT T echoed
//     back as sent and the read slots after them did not say "still
//     converting". When a command's echo or those slots were damaged the
//     block may be one conversion old: it is taken only when it agrees within
//     1/16 degC with a reading shown in the last 10 s;
//  5. 85.0 degC is taken as a temperature only when it is proven one: the
//     marker is still there and a conversion has surely ended since it was
//     written. Otherwise (a sensor that does not keep the marker, a
//     parasite-powered one straight after power-on) only when a reading
//     shown in the last 10 s lies within 2 degC of it;
//  6. a reading more than 2 degC from the last shown reading of the last 10 s
//     is held back and shown only when confirmed: by a second read of the
//     same conversion in the same tick giving the same nine bytes, or by the
//     next cycle's reading within 0.5 degC; a genuine change shows at once or
//     a second later, a single damaged reading never;
//  7. while scratchpads are being damaged (one failed rule 1 or 2, or a
//     damaged command, in the last 10 s), a CRC match may be chance and small
//     errors would pass rule 6: then 1/16 degC, one step of the sensor,
//     stands for both the 2 degC and the 0.5 degC, and a reading with no
//     shown reading in the last 10 s is held back too. Three damaged reads
//     of one block may be voted into one, bit by bit; that block stands
//     only when its temperature is the last one shown, or when a further
//     read gives the same nine bytes.
// A held-back reading is no reading unless confirmed.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "link/ds18b20.h"

namespace thermo {

// Why a block was not shown, for counting.
enum class Refusal {
    None,         // shown
    Wiring,       // all 0x00 or all 0xFF
    Damaged,      // CRC, configuration or range: a damaged block
    Restarted,    // the marker was gone: the sensor lost power
    Unfinished,   // the sensor was still converting
    Unconverted,  // a command or the status slots damaged, and nothing to agree with
    PowerOn,      // 85.0 degC not proven a temperature
    Jump,         // held back: too far from the last shown reading
    Unconfirmed,  // held back: blocks were being damaged
    Disagreeing,  // two reads of one conversion differ
};
inline constexpr std::size_t kRefusalKinds = 10;
// A short name for a log line: "damaged", "restarted", ...
const char* refusalName(Refusal refusal);

struct Verdict {
    enum class Kind { Accepted, Refused, HeldBack };
    Kind kind = Kind::Refused;
    std::int16_t rawSixteenths = 0;
    QString reason;  // in words for a log; empty when accepted
    Refusal refusal = Refusal::None;
};

// What the cycle knows of where a sound block comes from.
struct BlockOrigin {
    // This cycle's conversion for certain (rule 4).
    bool fresh = true;
    // The marker still in TH: no restart since it was written (rule 3).
    // Empty while no marker is in use.
    std::optional<bool> markerHeld;
    // A conversion has surely ended since the marker was written (rule 5).
    bool conversionSinceMarker = false;
    // Made bit by bit from the majority of three damaged reads: only the
    // same temperature as the last shown, or an identical read, confirms it.
    bool voted = false;
    // TL and the configuration are what the marker's write left there
    // (always true while no marker is in use): a block that passed its CRC
    // by chance seldom keeps them.
    bool settingsAsWritten = true;
};

// The rules need the readings before; this keeps them. Time is counted in
// the cycle's 200 ms ticks.
class ReadingAcceptance {
  public:
    static constexpr std::uint32_t kRecentTicks = 50;  // 10 s
    static constexpr int kJumpSixteenths = 32;         // 2 degC
    static constexpr int kAgreeSixteenths = 8;         // 0.5 degC
    static constexpr int kDamagedBusSixteenths = 1;    // 1/16 degC
    static constexpr std::int16_t kPowerOnRaw = kPowerOnSixteenths;

    // A block read at `tick`. Damaged and refused blocks change nothing but
    // the record of damage; the caller ends a step that brought no reading
    // with noReading().
    Verdict judge(const Scratchpad& pad, std::uint32_t tick, const BlockOrigin& origin);
    // A second read, in the same tick, of the conversion `held` was held back
    // from (judge gave HeldBack): the same nine bytes confirm it.
    Verdict confirm(const Scratchpad& held, const Scratchpad& again, std::uint32_t tick);
    // The sensor was still converting after `waitedMs`.
    Verdict unfinished(const Scratchpad& pad, std::uint32_t waitedMs);
    // Two sound reads of one conversion differ where no restart can explain
    // it: one of them passed its CRC by chance.
    Verdict damagedPair(const Scratchpad& pad);
    // Damage seen outside a block's own checks.
    void damageSeen(std::uint32_t tick) { lastDamage_ = tick; }
    // The step ended without a reading (no presence pulse, or refused).
    void noReading();
    // Measuring starts again: what came before is of another time.
    void forget();

  private:
    struct Shown {
        std::int16_t raw;
        std::uint32_t tick;
    };

    Verdict decide(std::int16_t raw, std::uint32_t tick, const BlockOrigin& origin);
    Verdict accept(std::int16_t raw, std::uint32_t tick);
    bool damagedBus(std::uint32_t tick) const;

    std::optional<Shown> lastShown_;
    std::optional<std::int16_t> held_;  // held back, waiting for confirmation
    std::optional<std::uint32_t> lastDamage_;
};

}  // namespace thermo
