#pragma once
// Which scratchpads become a shown and written temperature. A wrong
// temperature sent out under the station's call sign is worse than none, so a
// reading must pass every rule below; anything else is no reading.
//
// The data sheet's numbers are in link/ds18b20.h.
//
// The rules, in order:
//  1. the CRC-8 matches and the bytes are not all 0x00 (a shorted bus, whose
//     CRC matches) or all 0xFF (no sensor driving the line);
//  2. the configuration byte has the fixed bits and the temperature is in
//     range; an 8-bit CRC lets one damaged block in 256 through, and a block
//     shifted by a slipped bit fails these (rules 1 and 2 judge one block
//     alone: scratchpadFault in link/ds18b20.h);
//  3. 85.0 degC is shown only when the reading of the cycle before was shown
//     and within 2 degC: a real 85.0 is reached through the readings around
//     it, and the sensor's noise puts some beside it. The one exception is a
//     sensor that has sent nothing but 85.0 since measuring started: that
//     one is shown once it has done so for 10 s. The cycle reads 600 ms
//     after CONVERT T, so a sensor that takes its full 750 ms gives the
//     power-on value once after power-up and twice after each loss of
//     supply during a conversion (the conversion lost, then the one still
//     running); ten in a row take five such losses on end. Once a sensor
//     has sent any other temperature, 85.0 out of the blue is a loss of
//     supply, however often it comes;
//  4. a reading more than 2 degC from the last shown reading of the last 10 s
//     is held back one cycle and shown only if the next reading agrees with
//     it within 0.5 degC, so a genuine change shows a second later and a
//     single damaged reading never;
//  5. while scratchpads are being damaged (one failed rule 1 or 2 in the last
//     10 s), a CRC match may be chance and small errors would pass rule 4:
//     then 1/16 degC, one step of the sensor, stands for both the 2 degC and
//     the 0.5 degC, and a reading with no shown reading in the last 10 s is
//     held back too.
//  6. the cycle's SKIP ROM and CONVERT T echoed back as sent: otherwise the
//     sensor may never have started a conversion, and its scratchpad still
//     holds an older one that passes every rule above. A command garbled on
//     the way counts as damage for rule 5.
// A held-back reading is no reading in its own cycle; it is only ever shown
// by the cycle after it confirming it.

#include <QString>
#include <cstdint>
#include <optional>

#include "link/ds18b20.h"

namespace thermo {

struct Verdict {
    enum class Kind { Accepted, Refused, HeldBack };
    Kind kind = Kind::Refused;
    std::int16_t rawSixteenths = 0;
    QString reason;  // in words for a log; empty when accepted
};

// Rules 3 to 5 need the readings before; this keeps them. Time is counted in
// the cycle's 200 ms ticks.
class ReadingAcceptance {
  public:
    static constexpr std::uint32_t kRecentTicks = 50;  // 10 s
    static constexpr int kJumpSixteenths = 32;         // 2 degC
    static constexpr int kAgreeSixteenths = 8;         // 0.5 degC
    static constexpr int kDamagedBusSixteenths = 1;    // 1/16 degC
    static constexpr std::int16_t kPowerOnRaw = kPowerOnSixteenths;
    static constexpr int kPowerOnRepeats = 10;  // 10 s

    // The scratchpad of the reading step at `tick`.
    Verdict judge(const Scratchpad& pad, std::uint32_t tick);
    // The scratchpad of a reading step whose conversion command did not echo
    // back as sent (rule 6): always refused.
    Verdict unconverted(const Scratchpad& pad, std::uint32_t tick);
    // A cycle that ended without a scratchpad (no presence pulse).
    void noReading();
    // Measuring starts again: what came before is of another time.
    void forget();

  private:
    struct Shown {
        std::int16_t raw;
        std::uint32_t tick;
    };

    Verdict decide(std::int16_t raw, std::uint32_t tick);

    std::optional<Shown> lastShown_;
    bool previousShown_ = false;        // the cycle before ended with a shown reading
    std::optional<std::int16_t> held_;  // held back by the cycle before
    int powerOnRun_ = 0;                // sound 85.0 readings in a row
    bool onlyPowerOnSoFar_ = true;      // no other sound reading since the start
    std::optional<std::uint32_t> lastDamage_;
};

}  // namespace thermo
