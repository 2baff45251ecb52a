#pragma once
// The sensors' names, offsets and the chosen one in the settings file:
//
//   [General]
//   Sensor=Outdoor              the sensor for the window, the title, the tray
//                               and the weather file: a name from [Sensors] or
//                               a ROM code's 16 digits; empty or missing: the
//                               first found in ROM order
//   [Sensors]
//   28A21C5B01000096=Outdoor,+0.25
//   2800000000000001=Indoor
//   28F00D5B0100003C=,-0.5      an offset with no name
//
// A key is the ROM code's 16 hexadecimal digits in bus order, family code
// first (any letter case), and its CRC must check. The value is a name,
// optionally followed by "," and an offset in degrees Celsius ("+0.25",
// "-1.5", "0.1"; "." before at most four decimals) from -10 to +10; the
// offset is what the last "," holds, so a name may hold commas itself. The
// offset is kept as the nearest sixteenth of a degree, the sensor's own step.
// A name is at most 64 characters without control characters or "=".
//
// Reading never fails: a line that is none of these is one line of
// `problems` for the log and is skipped; every other line is kept. Two lines
// for one sensor: the first is taken, as for any key.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/result.h"
#include "state/sensor_table.h"

namespace thermo {

inline constexpr char kSensorsSection[] = "Sensors";
inline constexpr char kSensorKey[] = "Sensor";
// The largest offset taken, in degrees: beyond it the sensor is better
// replaced than corrected.
inline constexpr int kMostOffsetDegrees = 10;
inline constexpr qsizetype kMostNameLength = 64;

struct SensorTableRead {
    SensorTable table;
    // One line for each line skipped, and for each offset that rounding to
    // the nearest sixteenth changed; in the file's order.
    std::vector<std::string> problems;
};

SensorTableRead readSensorTable(const std::string& settingsPath);

// Why a name cannot be held by the file; none for a name it can hold.
enum class SensorNameProblem { TooLong, ControlCharacter, EqualsSign, OuterBlank };
[[nodiscard]] std::optional<SensorNameProblem> sensorNameProblem(const QString& name);
// The problem in words for a log, after "a name that": "has a control
// character". Setup says it in the window's language.
std::string sensorNameProblemText(SensorNameProblem problem);

// An offset as the file and Setup take it, in sixteenths of a degree, with
// `rounded` set when the text was not a whole number of sixteenths; none for
// anything that is no offset (range included).
struct ParsedOffset {
    std::int16_t sixteenths = 0;
    bool rounded = false;
};
[[nodiscard]] std::optional<ParsedOffset> parseSensorOffset(std::string_view text);

// "+0.25", "-1.5", "+0.0625": an offset as it is written back; empty for 0.
std::string sensorOffsetText(std::int16_t sixteenths);

// The line "[Sensors]" holds for `setting`: "Outdoor,+0.25", "Outdoor",
// ",-0.5".
std::string sensorValueText(const SensorSetting& setting);

// Writes what differs between `before` and `after`: each sensor's line
// whose name or offset changed ("[Sensors]") and "[General] Sensor=" when
// the choice changed, each key as its own atomic rewrite that changes only
// its line. A sensor whose entry is gone is written with an empty value.
// The first key that fails ends it; the error names the key.
struct SensorWriteError {
    std::string key;
    SystemError reason;
};
// With `createDirectory` the folders leading to the file are made first
// when missing, as a save of the settings makes them.
Result<void, SensorWriteError> writeSensorChanges(const std::string& settingsPath,
                                                  const SensorTable& before,
                                                  const SensorTable& after,
                                                  bool createDirectory = false);

}  // namespace thermo
