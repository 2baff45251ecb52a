#pragma once
// The station as values: what the windows, the logs, the files and the
// publishers are told, with no window text in it. The station owns the one
// StationStatus; everyone else reads it, or gets a copy with its change
// signals, and changes it only through the station's operations. How a
// value reads as text is the formatters' business (state/temperature_text.h,
// state/time_stamp_text.h), never the reader's.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "state/civil_time.h"

namespace thermo {

// A 1-Wire ROM code in bus order: the family code, the six serial bytes
// least significant first, the CRC.
using RomCode = std::array<std::uint8_t, 8>;
inline constexpr RomCode kNoRomCode{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// What the identification of a port made of the ROM code it read.
enum class RomVerdict {
    None,      // nothing identified since the readings were last cleared
    CrcOk,     // the code's CRC checked: this is the sensor measured
    CrcFailed  // a code was read but its CRC did not check
};

// One reading that passed every rule and was shown.
struct ShownReading {
    // The temperature in sixteenths of a degree Celsius: the sensor's
    // register with the sensor's offset from the settings ([Sensors]) added;
    // without an offset the register as read.
    std::int16_t rawSixteenths = 0;
    // When it was taken, on the local clock with its offset from UTC.
    CivilTime time;
    // The sensor it came from and the port ("COMn") it was read on.
    RomCode sensor = kNoRomCode;
    std::int32_t port = 0;
    // The offset included in rawSixteenths, in the sensor's own steps of
    // 1/16 degC (0 when none is set).
    std::int16_t offsetSixteenths = 0;

    double celsius() const { return rawSixteenths / 16.0; }
    friend bool operator==(const ShownReading&, const ShownReading&) = default;
};

// One DS18B20 found on the held port's bus.
struct FoundSensor {
    RomCode rom = kNoRomCode;
    // Its reading on show now; none while it gives none (gone, refused,
    // not yet read).
    std::optional<ShownReading> shown;

    friend bool operator==(const FoundSensor&, const FoundSensor&) = default;
};

struct StationStatus {
    // The reading on show now; none while the window shows no reading.
    std::optional<ShownReading> shown;
    // The last reading shown at all: the title keeps it after a loss.
    std::optional<ShownReading> last;
    // The sensor identified on the held port, and the verdict on its code.
    // With several sensors on the bus this is the chosen one: it feeds the
    // cells, the title, the tray and the weather file.
    RomCode rom = kNoRomCode;
    RomVerdict verdict = RomVerdict::None;
    // The port held open (0: none) and the one the user wants (held or not).
    std::int32_t heldPort = 0;
    std::int32_t wantedPort = 0;
    // Measuring is on (the cycle's timer runs).
    bool measuring = false;
    // Every DS18B20 measured on the held port, in ROM order (the bytes in
    // bus order compared as a number, family code first); the chosen one
    // among them. Empty until identification finds one.
    std::vector<FoundSensor> sensors;
    // The bus holds more than the one sensor READ ROM could name (several
    // sensors, or other 1-Wire devices): every sensor is addressed by MATCH
    // ROM, even one alone. False: SKIP ROM, as with one sensor.
    bool sharedBus = false;

    friend bool operator==(const StationStatus&, const StationStatus&) = default;
};

}  // namespace thermo
