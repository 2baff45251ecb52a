#pragma once
// The [Alerts] section of the settings file: when the station warns of
// frost, of heat, and of a sensor that has gone quiet.
//
//   [Alerts]
//   Frost=0                a frost alert at or below 0 °C (empty or missing: off)
//   Heat=30.5              a heat alert at or above 30.5 °C (empty or missing: off)
//   SensorLostMinutes=10   minutes without a reading before the sensor counts
//                          as lost (empty or missing: 10; 0: off)
//
// A temperature is a decimal number of degrees Celsius with "." or "," before
// at most four decimals ("-2.5", "0,25"), within the sensor's range -55 to
// +125 °C. The minutes are whole, 0 to 1440. A value that is none of these
// turns its alert off, and the reason is one line of `problems` for the log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thermo {

inline constexpr char kAlertsSection[] = "Alerts";

// Temperatures in the alerts are kept in ten-thousandths of a degree, which
// hold a sensor's sixteenth (625) and a threshold's four decimals exactly.
inline constexpr std::int32_t kAlertUnitsPerDegree = 10000;  // as settings/degree_text.h reads them
inline constexpr std::int32_t kAlertUnitsPerSixteenth = 625;

struct AlertSettings {
    static constexpr std::int32_t kDefaultSensorLostMinutes = 10;
    static constexpr std::int32_t kMostSensorLostMinutes = 24 * 60;

    // Thresholds in ten-thousandths of a degree; none: that alert is off.
    std::optional<std::int32_t> frost;
    std::optional<std::int32_t> heat;
    // 0: no sensor-lost alert.
    std::int32_t sensorLostMinutes = kDefaultSensorLostMinutes;

    friend bool operator==(const AlertSettings&, const AlertSettings&) = default;
};

struct AlertSettingsRead {
    AlertSettings settings;
    // One line for each value that was not taken, naming key, value and the
    // alert turned off.
    std::vector<std::string> problems;
};

// The section as the file at `path` holds it; a missing file or section gives
// the defaults with no problem.
AlertSettingsRead readAlertSettings(const std::string& path);

// A temperature as the keys take it, in ten-thousandths of a degree; none for
// anything else (range included).
[[nodiscard]] std::optional<std::int32_t> parseAlertCelsius(std::string_view text);

// "0.0", "-2.5", "30.25": ten-thousandths as degrees, with at least one
// decimal and no trailing zeros beyond it.
std::string alertCelsiusText(std::int32_t units);

}  // namespace thermo
