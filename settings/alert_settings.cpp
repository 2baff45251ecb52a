/*
 * Reads the two thresholds and the sensor-lost minutes independently, so a bad value turns off its
 * own alert and leaves the others as set. Each text from the section goes through a parser that
 * returns nothing when the form or range is wrong, and the reader turns that into a problem line.
 * An empty text is handled before parsing, so it adds no problem.
 */
#include "settings/alert_settings.h"

#include <cstdlib>

#include "settings/degree_text.h"
#include "settings/ini_section.h"

namespace thermo {

namespace {

constexpr std::int32_t kLowest = -55 * kAlertUnitsPerDegree;
constexpr std::int32_t kHighest = 125 * kAlertUnitsPerDegree;
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::int32_t> parseMinutes(std::string_view text) {
    // Four digits are enough for 1440 and keep the value within 9999, so it cannot overflow;
    // "00010" is refused for its length.
    if (text.empty() || text.size() > 4) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > AlertSettings::kMostSensorLostMinutes) return std::nullopt;
    return value;
}

std::optional<std::int32_t> readThreshold(const ini::Section& section, std::string_view key,
                                          const char* alert, std::vector<std::string>& problems) {
    const std::string text = section.text(key, "");
    if (text.empty()) return std::nullopt;
    if (const std::optional<std::int32_t> units = parseAlertCelsius(text)) return units;
    problems.push_back("[Alerts] " + std::string(key) + "=" + text +
                       " is not a temperature from -55 to 125 °C such as -2.5: the " + alert +
                       " alert is off");
    return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> parseAlertCelsius(std::string_view text) {
    const std::optional<std::int64_t> units = parseDegreeUnits(text, {3, true});
    // Both ends are allowed: "125" gives 1250000 and passes, "125.0001" gives 1250001 and does
    // not. The range also makes the narrowing below lossless.
    if (!units || *units < kLowest || *units > kHighest) return std::nullopt;
    return static_cast<std::int32_t>(*units);
}

std::string alertCelsiusText(std::int32_t units) { return degreeUnitsText(units); }

AlertSettingsRead readAlertSettings(const std::string& path) {
    AlertSettingsRead read;
    const ini::Section section(path, kAlertsSection);
    read.settings.frost = readThreshold(section, "Frost", "frost", read.problems);
    read.settings.heat = readThreshold(section, "Heat", "heat", read.problems);
    const std::string minutes = section.text("SensorLostMinutes", "");
    if (!minutes.empty()) {
        if (const std::optional<std::int32_t> value = parseMinutes(minutes)) {
            read.settings.sensorLostMinutes = *value;
        } else {
            // Zero must be set here, because the field starts at 10 and would leave the alert on.
            read.settings.sensorLostMinutes = 0;
            read.problems.push_back("[Alerts] SensorLostMinutes=" + minutes +
                                    " is not a number of minutes from 0 to 1440: the sensor-lost "
                                    "alert is off");
        }
    }
    return read;
}

}  // namespace thermo
