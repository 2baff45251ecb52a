// The device fields as an opening of a port fills them from the sensor's
// ROM code, and measuring started by a good verdict.

#include <gtest/gtest.h>

#include <span>

#include "link/crc8.h"
#include "measure/measurement_cycle.h"
#include "measure/wall_clock.h"
#include "measure/weather_file.h"
#include "ports/device_fields.h"
#include "sim/ds18b20_device.h"
#include "tests/link/sim_fixture.h"
#include "tests/support/recording_boxes.h"

namespace thermo {
namespace {

TEST(IdentifyIntoWindow, FillsTheDeviceFieldsFromTheRom) {
    using Rom = Ds18b20Device::Rom;
    struct Case {
        const char* name;
        Rom rom;
        bool corruptCrc;
        bool stuckHigh;
        const char* eid;
        const char* esnum;
        const char* verdict;
    };
    const Case cases[] = {
        {"the sensor",
         {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96},
         false,
         false,
         "28H",
         "0000015B1CA2H",
         "OK"},
        {"a bad CRC byte",
         {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x97},
         false,
         false,
         "28H",
         "0000015B1CA2H",
         "FAIL"},
        {"a spoiled CRC", Ds18b20Device::defaultRom(), true, false, "28H", "0000015B1CA2H", "FAIL"},
        // Another family with a valid ROM code is not compared with anything.
        {"a DS18S20",
         {0x10, 0x4F, 0x3A, 0x77, 0x02, 0x08, 0x00, 0x00},
         false,
         false,
         "10H",
         "000802773A4FH",
         "?"},
        {"a data line stuck high", Ds18b20Device::defaultRom(), false, true, "FFH", "FFFFFFFFFFFFH",
         "FAIL"},
        {"lower-case hex digits",
         {0x0A, 0xBC, 0xDE, 0xF0, 0x0A, 0x0B, 0x0C, 0x00},
         false,
         false,
         "0AH",
         "0C0B0AF0DEBCH",
         "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SimulatedLink t;
        WindowState window{t.state};
        Rom rom = c.rom;
        // "?" rows get their valid CRC computed here.
        const bool wantOk = std::string(c.verdict) != "FAIL";
        if (std::string(c.verdict) == "?")
            rom[7] = crc8(std::span<const std::uint8_t>(rom.data(), 7));
        t.bus.sensor().setRom(rom);
        t.bus.sensor().setCorruptRomCrc(c.corruptCrc);
        t.bus.faults().stuckHigh = c.stuckHigh;

        EXPECT_TRUE(identifyIntoWindow(t.link, window));
        EXPECT_EQ(window.eid(), c.eid);
        EXPECT_EQ(window.esnum(), c.esnum);
        EXPECT_EQ(window.ecrc(), wantOk ? "OK" : "FAIL");
        EXPECT_EQ(window.timer1Enabled(), wantOk);
        EXPECT_EQ(window.startEnabled(), wantOk);
        EXPECT_EQ(window.startChecked(), wantOk);
    }
}

TEST(IdentifyIntoWindow, NobodyAnsweringClearsTheFieldsAndSendsNothingMore) {
    testing::SimulatedLink t;
    WindowState window{t.state};
    ShownReading earlier;
    earlier.rawSixteenths = 336;  // 21.0 degC
    window.ShowReading(earlier);
    t.bus.faults().noSensor = true;
    EXPECT_FALSE(identifyIntoWindow(t.link, window));
    EXPECT_EQ(window.eid(), "");
    EXPECT_EQ(window.esnum(), "");
    EXPECT_EQ(window.ecrc(), "");
    EXPECT_EQ(window.applicationTitle(), "DS18B20");
    EXPECT_EQ(window.windowCaption(), QString::fromUtf8(" 21.0°"));
    EXPECT_FALSE(window.startEnabled());
    EXPECT_EQ(t.port.sent(), std::vector<std::uint8_t>{0xF0});
}

TEST(IdentifyIntoWindow, EachGoodIdentificationStartsTheCycleAgain) {
    testing::SimulatedLink t;
    WindowState window{t.state};
    LocalWallClock wall;
    WeatherFile weatherFile{window, wall};
    testing::RecordingBoxes boxes;
    MeasurementCycle cycle{window, t.state, t.link, weatherFile, boxes};
    ASSERT_TRUE(identifyIntoWindow(t.link, window));
    window.PauseMeasuring();
    cycle.setCounters(0, 999);
    ASSERT_TRUE(identifyIntoWindow(t.link, window));
    EXPECT_TRUE(window.timer1Enabled());
    EXPECT_EQ(cycle.TickCount(), 0);
}

TEST(IdentifyIntoWindow, MeasuringStartsOnceTheRomIsInBeforeTheRecall) {
    testing::SimulatedLink t;
    WindowState window{t.state};
    std::vector<std::size_t> sentAtSwitch;
    QObject::connect(&window, &WindowState::timer1Switched, [&](bool on) {
        if (on) sentAtSwitch.push_back(t.port.sent().size());
    });
    ASSERT_TRUE(identifyIntoWindow(t.link, window));
    // One reset byte, then READ ROM and the eight ROM bytes, eight slots each.
    EXPECT_EQ(sentAtSwitch, std::vector<std::size_t>{1 + 9 * 8});
    EXPECT_GT(t.port.sent().size(), std::size_t{1 + 9 * 8});
}

}  // namespace
}  // namespace thermo
