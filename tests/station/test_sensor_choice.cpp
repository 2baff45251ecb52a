// The sensors' names and choice in the running station: read from the
// settings file at the start with each bad line in the log, written back
// when Setup changes them, the choice taking effect at once, and the log
// naming each sensor once there are several.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>

#include "link/rom_search.h"
#include "settings/sensor_settings.h"
#include "tests/station/station_on_simulator.h"

namespace thermo::testing {
namespace {

constexpr RomCode kOther{0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40};

// Started at once, as the program starts it.
struct StationBench : StationOnSimulator {
    explicit StationBench(const std::string& text) : StationOnSimulator(text) { station->start(); }
};

TEST(SensorChoice, TheTableIsReadAtTheStartAndItsBadLinesLogged) {
    StationBench b(
        "[General]\nInterval=1\n[Sensors]\n28A21C5B01000096=Shack,+0.25\n28A21C5B01000097=Bad\n");
    ASSERT_TRUE(b.station->window().timer1Enabled()) << "one sensor measures as before";
    const SensorTable& table = b.station->window().sensorTable();
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].name, QStringLiteral("Shack"));
    EXPECT_EQ(table.entries[0].offsetSixteenths, 4);
    EXPECT_TRUE(
        b.logged("[Sensors] 28A21C5B01000097=Bad is no ROM code: its CRC does not check: "
                 "skipped"))
        << b.all();
    // One sensor: no line of the several's.
    EXPECT_FALSE(b.logged("sensors on COM1")) << b.all();
}

TEST(SensorChoice, APickInSetupIsWrittenAndTakesEffectAtOnceAndTheLogNamesEach) {
    StationBench b("[General]\nInterval=1\n[Sensors]\n28A21C5B01000096=Shack\n");
    WindowState& window = b.station->window();
    const RomCode sim = window.status().rom;
    ASSERT_EQ(romDigitsText(sim), QStringLiteral("28A21C5B01000096"));
    window.setSensors({kOther, sim}, true);
    EXPECT_TRUE(b.logged("Shack on COM1 is shown in the window and written to the weather file"))
        << b.all();

    SensorTable table = window.sensorTable();
    table.chosen = QStringLiteral("2800000000000140");
    table.entries.push_back({kOther, QStringLiteral("Cellar"), -2});
    window.setSensorTable(table);
    EXPECT_EQ(window.status().rom, kOther);
    EXPECT_EQ(window.status().verdict, RomVerdict::CrcOk);
    const SensorTableRead read = readSensorTable(b.settings);
    EXPECT_EQ(read.table, table);
    EXPECT_NE(readFile(b.settings).find("Sensor=2800000000000140\n"), std::string::npos);
    EXPECT_NE(readFile(b.settings).find("2800000000000140=Cellar,-0.125\n"), std::string::npos);
    EXPECT_TRUE(b.logged("Cellar on COM1 is shown in the window and written to the weather file"))
        << b.all();

    ShownReading reading;
    reading.rawSixteenths = 72;
    reading.sensor = kOther;
    reading.port = 1;
    emit b.station->cycle().sensorReadingAccepted(reading);
    EXPECT_TRUE(b.logged("first reading from Cellar on COM1: 4.5 °C")) << b.all();
    emit b.station->cycle().sensorReadingMissed(sim, "scratchpad all 0xFF: no sensor answering");
    EXPECT_TRUE(b.logged("no reading from Shack on COM1: scratchpad all 0xFF: no sensor answering"))
        << b.all();
    reading.sensor = sim;
    emit b.station->cycle().sensorReadingAccepted(reading);
    EXPECT_TRUE(b.logged("first reading from Shack on COM1: 4.5 °C")) << b.all();
    EXPECT_TRUE(b.boxes.shown.empty());
}

TEST(SensorChoice, AWriteThatFailsIsABoxAndTheChangeStandsForThisRun) {
    StationBench b("[General]\nInterval=1\n");
    // A folder where the file was, after the start: Setup's change cannot go in.
    ASSERT_EQ(::unlink(b.settings.c_str()), 0);
    ASSERT_EQ(::mkdir(b.settings.c_str(), 0700), 0);
    SensorTable table = b.station->window().sensorTable();
    table.entries.push_back({kOther, QStringLiteral("Cellar"), 0});
    b.station->window().setSensorTable(table);
    EXPECT_EQ(b.station->window().sensorTable(), table);
    ASSERT_EQ(b.boxes.shown.size(), 1u);
    EXPECT_TRUE(b.boxes.shown[0].text.startsWith(QStringLiteral("Unable to write to ")));
    EXPECT_TRUE(std::filesystem::is_directory(b.settings));
}

// No choice made, and a second sensor found whose ROM code comes first:
// the one shown keeps the window and the weather file, and is written down
// as the choice, so the next start keeps it too. When that write fails, the
// log says so; no box comes for what nobody asked.
TEST(SensorChoice, ANewcomerNeverTakesTheWindowFromTheSensorShown) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        StationBench b("[General]\nInterval=1\n");
        WindowState& window = b.station->window();
        const RomCode sim = window.status().rom;
        ASSERT_TRUE(romOrderLess(kOther, sim));
        if (!writable) {
            ASSERT_EQ(::unlink(b.settings.c_str()), 0);
            ASSERT_EQ(::mkdir(b.settings.c_str(), 0700), 0);
        }
        window.setSensors({kOther, sim}, true);
        EXPECT_EQ(window.status().rom, sim);
        EXPECT_EQ(window.sensorTable().chosen, romDigitsText(sim));
        EXPECT_TRUE(
            b.logged("28A21C5B01000096 keeps the window and the weather file when more "
                     "sensors are wired in: Sensor=28A21C5B01000096 written to the "
                     "settings (Setup picks another)"))
            << b.all();
        EXPECT_TRUE(b.boxes.shown.empty());
        if (writable) {
            EXPECT_EQ(readSensorTable(b.settings).table.choose({kOther, sim}), sim)
                << readFile(b.settings);
        } else {
            EXPECT_TRUE(b.logged("Unable to write to ")) << b.all();
        }
    }
}

}  // namespace
}  // namespace thermo::testing
