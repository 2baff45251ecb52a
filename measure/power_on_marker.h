#pragma once
// Knowing whether the sensor restarted. A DS18B20 loads TH, TL and its
// configuration from EEPROM at every power-on, and WRITE SCRATCHPAD changes
// only the volatile copies. So a marker written into TH (TL and the
// configuration written back as read) stays there until the sensor loses its
// supply: a block whose TH still holds it comes from a sensor that has not
// restarted since, and one without it from a sensor that did, whose
// temperature register holds the power-on 85 degC or a conversion begun
// before the loss. The EEPROM is never written (no COPY SCRATCHPAD): the
// sensor's alarm settings stay as they are for whatever else reads them.
//
// Two marker values take turns, so the new one always differs from what TH
// held before (the EEPROM value after identification's RECALL E2, or an
// earlier copy's marker). Some clones do not keep what is written; after two
// sound read-backs without it the marker is given up until measuring starts
// again, and the readings are judged by the confirmation rules alone.

#include <cstdint>
#include <optional>

#include "link/ds18b20.h"

namespace thermo {

class PowerOnMarker {
  public:
    static constexpr std::uint8_t kMarkerA = 0xA5;  // -91 degC: no alarm setting in use
    static constexpr std::uint8_t kMarkerB = 0x96;  // -106 degC
    static constexpr int kNotKeptLimit = 2;

    enum class State { Needed, Held, NotKept };
    State state() const { return state_; }

    // The marker setup, on a bus just reset with presence: read, write the
    // marker, read it back and ask the sensor how it is powered, every
    // transaction addressed to `address` (the one sensor by SKIP ROM, or one
    // of several by MATCH ROM). The caller resets the bus for whatever
    // follows. False when a reset found no presence pulse. `notKeptNow` is
    // set when this setup gave the marker up.
    bool setUp(OneWireLink& link, bool& notKeptNow, const SensorAddress& address = {});

    // The marker's word on a sound block: held or gone, or none while no
    // marker is in use.
    std::optional<bool> check(const Scratchpad& pad) const;
    // TL and the configuration as written with the marker (true while no
    // marker is in use). A restart reloads both from EEPROM, where they
    // came from, so only damage changes them.
    bool settingsAsWritten(const Scratchpad& pad) const {
        return state_ != State::Held || (pad[kTlByte] == tl_ && pad[kConfigurationByte] == config_);
    }
    // A conversion has surely ended since the marker was written, once this
    // cycle's read is taken into account: `statusDone` when the read slots
    // after CONVERT T said it was done.
    bool conversionSince(const Scratchpad& pad, bool statusDone) const;
    // A sound block with the marker, after the verdict: what it proves stays.
    void seen(const Scratchpad& pad, bool statusDone);

    // The sensor restarted: the marker is to be written again.
    void lost() {
        if (state_ == State::Held) state_ = State::Needed;
    }
    // Measuring starts again.
    void forget() { *this = PowerOnMarker(); }

  private:
    State state_ = State::Needed;
    std::uint8_t value_ = kMarkerA;
    std::uint8_t tl_ = 0;
    std::uint8_t config_ = 0;
    int notKept_ = 0;
    bool externalPower_ = false;
    std::int16_t registerAtSetup_ = 0;
    bool converted_ = false;  // a conversion ended since the marker was written
};

}  // namespace thermo
