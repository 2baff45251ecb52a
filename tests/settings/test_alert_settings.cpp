// The [Alerts] section: thresholds in degrees with either decimal mark,
// minutes with 0 for off, and every value it cannot take turned into an
// alert that is off and a line that says so.

#include <gtest/gtest.h>

#include "settings/alert_settings.h"
#include "tests/support/temp_dir.h"

namespace thermo {
namespace {

using testing::TempDir;

// Follows an alert threshold from its text to a whole number and back, then through a settings
// file. Temperatures are held in ten-thousandths of a degree, so -2.5 is -25000 and comparisons
// are exact. The first two tests call the two conversions directly; the last two read a file and
// compare both the settings and the list of problems, since a refused value must switch its alert
// off and also be reported.
TEST(AlertSettings, TemperaturesAreReadExactlyWithinTheSensorsRange) {
    const struct {
        const char* text;
        // Empty means refused. The limits are tested one unit apart: 125 gives 1250000, while
        // 125.0001 is already outside; 0.00001 is finer than one unit and is refused rather than
        // rounded.
        std::optional<std::int32_t> units;
    } cases[] = {
        {"0", 0},         {"-0", 0},        {"+3", 30000},    {"-2.5", -25000}, {"-2,5", -25000},
        {"0.0625", 625},  {".5", 5000},     {"-.5", -5000},   {"30.", 300000},  {"125", 1250000},
        {"-55", -550000}, {"-55.0001", {}}, {"125.0001", {}}, {"0.00001", {}},  {"1000", {}},
        {"", {}},         {"-", {}},        {".", {}},        {"1e2", {}},      {"2 °C", {}},
        {"--1", {}},      {"1.2.3", {}},    {"0x10", {}},     {" 1", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseAlertCelsius(c.text), c.units) << '"' << c.text << '"';
}

// At least one decimal is written and further trailing zeros are dropped: 302500 becomes 30.25 and
// 0 becomes 0.0. For -5000 the whole part is 0, so the sign has to be carried separately to get
// -0.5.
TEST(AlertSettings, ThresholdsAreWrittenBackWithTheirDecimals) {
    const struct {
        std::int32_t units;
        const char* text;
    } cases[] = {{0, "0.0"},        {-25000, "-2.5"}, {5000, "0.5"},      {-5000, "-0.5"},
                 {302500, "30.25"}, {625, "0.0625"},  {-550000, "-55.0"}, {1250000, "125.0"}};
    for (const auto& c : cases) EXPECT_EQ(alertCelsiusText(c.units), c.text) << c.units;
}

// An empty value counts as not given and keeps the default without a problem. A bad one does not
// fall back to the default: SensorLostMinutes=1441 gives 0, which is off.
TEST(AlertSettings, TheSectionGivesItsValuesAndEveryRefusalALine) {
    const struct {
        const char* section;
        AlertSettings settings;
        // Compared as a whole list, so the order counts too: the line for Frost comes before the
        // one for SensorLostMinutes.
        std::vector<std::string> problems;
    } cases[] = {
        {"", AlertSettings{}, {}},
        {"[Alerts]\nFrost=\nHeat=\nSensorLostMinutes=\n", AlertSettings{}, {}},
        {"[alerts]\nfrost=-1.5\nHEAT=31\nSensorLostMinutes=0\n",
         AlertSettings{-15000, 310000, 0},
         {}},
        {"[Alerts]\nSensorLostMinutes=1440\n", AlertSettings{{}, {}, 1440}, {}},
        {"[Alerts]\nFrost=cold\nHeat=30\nSensorLostMinutes=1441\n",
         AlertSettings{{}, 300000, 0},
         {"[Alerts] Frost=cold is not a temperature from -55 to 125 °C such as -2.5: the frost "
          "alert is off",
          "[Alerts] SensorLostMinutes=1441 is not a number of minutes from 0 to 1440: the "
          "sensor-lost alert is off"}},
        {"[Alerts]\nHeat=200\nSensorLostMinutes=-5\n",
         AlertSettings{{}, {}, 0},
         {"[Alerts] Heat=200 is not a temperature from -55 to 125 °C such as -2.5: the heat "
          "alert is off",
          "[Alerts] SensorLostMinutes=-5 is not a number of minutes from 0 to 1440: the "
          "sensor-lost alert is off"}},
        {"[Alerts]\nSensorLostMinutes=10.5\n",
         AlertSettings{{}, {}, 0},
         {"[Alerts] SensorLostMinutes=10.5 is not a number of minutes from 0 to 1440: the "
          "sensor-lost alert is off"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "DS18B20.INI";
        // The alerts follow another section, as in a real settings file, so the reader has to find
        // them by their header.
        TempDir::write(path, std::string("[General]\nCOM port=1\n") + c.section);
        const AlertSettingsRead read = readAlertSettings(path);
        EXPECT_EQ(read.settings, c.settings) << c.section;
        EXPECT_EQ(read.problems, c.problems) << c.section;
    }
}

TEST(AlertSettings, AMissingFileGivesTheDefaults) {
    const AlertSettingsRead read = readAlertSettings("/nonexistent/DS18B20.INI");
    EXPECT_EQ(read.settings, AlertSettings{});
    // Comparing with AlertSettings{} alone would pass whatever the default was; the plain 10 makes
    // a change of it show up here.
    EXPECT_EQ(read.settings.sensorLostMinutes, 10);
    EXPECT_TRUE(read.problems.empty());
}

}  // namespace
}  // namespace thermo
