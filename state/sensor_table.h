#pragma once
// The sensors the user has named: section "[Sensors]" maps a ROM code (its
// 16 hexadecimal digits in bus order, family code first) to a name and an
// offset in degrees Celsius, "28A21C5B01000096=Outdoor,+0.25"; "[General]
// Sensor=" names the one that feeds the window, the title, the tray and the
// weather file. Sensors nobody named go by their ROM code. A value: the
// settings file reads and writes it (settings/), the window state holds the
// one in use.

#include <QString>
#include <cstdint>
#include <vector>

#include "state/station_status.h"

namespace thermo {

struct SensorSetting {
    RomCode rom = kNoRomCode;
    // As the user wrote it; empty when only an offset is set.
    QString name;
    // The offset in the sensor's steps of 1/16 degC, the nearest to the one
    // written (a sensor cannot tell finer steps apart).
    std::int16_t offsetSixteenths = 0;

    friend bool operator==(const SensorSetting&, const SensorSetting&) = default;
};

struct SensorTable {
    std::vector<SensorSetting> entries;
    // "[General] Sensor=": a name given here or a ROM code's 16 digits;
    // empty for the first found.
    QString chosen;

    // The entry for `rom`, or none.
    const SensorSetting* find(const RomCode& rom) const;
    // The name the user gave `rom`, else its ROM code's 16 digits.
    QString nameOf(const RomCode& rom) const;
    // The offset set for `rom` (0 when none).
    std::int16_t offsetOf(const RomCode& rom) const;
    // The sensor `chosen` names among `found` (ROM order): a name given
    // here, or a ROM code's 16 digits (any case). An empty or unmatched
    // `chosen` keeps `shown` when it is among them (a sensor found later
    // never takes the window from the one it shows), else chooses the first
    // found; kNoRomCode when none was found.
    RomCode choose(const std::vector<RomCode>& found, const RomCode& shown = kNoRomCode) const;

    friend bool operator==(const SensorTable&, const SensorTable&) = default;
};

// The 16 upper-case hexadecimal digits of a ROM code in bus order, family
// code first: "28A21C5B01000096".
QString romDigitsText(const RomCode& rom);

}  // namespace thermo
