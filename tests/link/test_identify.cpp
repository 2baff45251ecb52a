#include <gtest/gtest.h>

#include <cstdio>
#include <span>

#include "link/crc8.h"
#include "link/identify.h"
#include "sim/adapter_bus.h"
#include "tests/link/scripted_port.h"
#include "tests/link/sim_fixture.h"

namespace thermo {
namespace {

// The bus traffic as the sensor sees it: "R" for a reset, otherwise the
// bytes assembled from eight slots each (reads show as FF).
std::vector<std::string> busTraffic(const std::vector<std::string>& log) {
    std::vector<std::string> traffic;
    int baud = 0, bits = 0, byte = 0;
    for (const std::string& line : log) {
        if (line.rfind("SetModCOM ", 0) == 0) {
            baud = std::stoi(line.substr(10));
        } else if (line.rfind("TxByteCOM ", 0) == 0) {
            const int sent = std::stoi(line.substr(10));
            if (baud == 9600) {
                traffic.push_back("R");
                continue;
            }
            if (sent == 0xFF) byte |= 1 << bits;
            if (++bits == 8) {
                char text[3];
                std::snprintf(text, sizeof text, "%02X", byte);
                traffic.push_back(text);
                bits = byte = 0;
            }
        }
    }
    return traffic;
}

struct OverBus {
    ManualTickClock clock{1000};
    sim::AdapterBus bus{[this] { return clock.GetTickCount(); }};
    int resets = 0;
    int presenceResets = 1000;  // how many resets find the sensor
    ThermometerState state;
    testing::ScriptedPort port{clock, [this](std::uint8_t sent, std::int32_t baud) {
                                   if (baud == 9600 && ++resets > presenceResets)
                                       return testing::ScriptedEcho{std::uint8_t{0xF0}, 0};
                                   return testing::ScriptedEcho{bus.exchange(sent, baud), 0};
                               }};
    OneWireLink link{port, clock, state};
    WindowState window{state};
};

TEST(IdentifyDevice, FillsTheDeviceFieldsFromTheRom) {
    using Rom = sim::Ds18b20Device::Rom;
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
        {"a spoiled CRC", sim::Ds18b20Device::defaultRom(), true, false, "28H", "0000015B1CA2H",
         "FAIL"},
        // Another family with a valid ROM code is not compared with anything.
        {"a DS18S20",
         {0x10, 0x4F, 0x3A, 0x77, 0x02, 0x08, 0x00, 0x00},
         false,
         false,
         "10H",
         "000802773A4FH",
         "?"},
        {"a data line stuck high", sim::Ds18b20Device::defaultRom(), false, true, "FFH",
         "FFFFFFFFFFFFH", "FAIL"},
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

        EXPECT_TRUE(IdentifyDevice(t.link, window));
        EXPECT_EQ(window.eid(), c.eid);
        EXPECT_EQ(window.esnum(), c.esnum);
        EXPECT_EQ(window.ecrc(), wantOk ? "OK" : "FAIL");
        EXPECT_EQ(window.timer1Enabled(), wantOk);
        EXPECT_EQ(window.startEnabled(), wantOk);
        EXPECT_EQ(window.startChecked(), wantOk);
    }
}

TEST(IdentifyDevice, NobodyAnsweringClearsTheFieldsAndSendsNothingMore) {
    testing::SimulatedLink t;
    WindowState window{t.state};
    window.setApplicationTitle(QString::fromUtf8(" 21.0°"));
    t.bus.faults().noSensor = true;
    EXPECT_FALSE(IdentifyDevice(t.link, window));
    EXPECT_EQ(window.eid(), "");
    EXPECT_EQ(window.esnum(), "");
    EXPECT_EQ(window.ecrc(), "");
    EXPECT_EQ(window.applicationTitle(), "DS18B20");
    EXPECT_EQ(window.windowCaption(), QString::fromUtf8(" 21.0°"));
    EXPECT_FALSE(window.startEnabled());
    EXPECT_EQ(t.port.sent(), std::vector<std::uint8_t>{0xF0});
}

TEST(IdentifyDevice, ReadsTheRomThenRecallsAndTouchesTheScratchpad) {
    OverBus t;
    EXPECT_TRUE(IdentifyDevice(t.link, t.window));
    const std::vector<std::string> expected = {"R",  "33", "FF", "FF", "FF", "FF", "FF",
                                               "FF", "FF", "FF", "R",  "CC", "B8", "R",
                                               "CC", "BE", "FF", "FF", "FF", "FF"};
    EXPECT_EQ(busTraffic(t.port.log), expected);
    EXPECT_EQ(t.window.ecrc(), "OK");
}

TEST(IdentifyDevice, LaterResetsFailingStillCountAsFound) {
    for (int presenceResets : {1, 2}) {
        SCOPED_TRACE(presenceResets);
        OverBus t;
        t.presenceResets = presenceResets;
        EXPECT_TRUE(IdentifyDevice(t.link, t.window));
        EXPECT_EQ(t.window.eid(), "28H");
        EXPECT_EQ(t.window.ecrc(), "OK");
        const std::vector<std::string> traffic = busTraffic(t.port.log);
        const std::size_t romPart = 10;  // reset, READ ROM, eight ROM bytes
        const std::vector<std::string> rest(traffic.begin() + romPart, traffic.end());
        if (presenceResets == 1)
            EXPECT_EQ(rest, (std::vector<std::string>{"R"}));
        else
            EXPECT_EQ(rest, (std::vector<std::string>{"R", "CC", "B8", "R"}));
    }
}

TEST(IdentifyDevice, EachGoodIdentificationStartsTheCycleAgain) {
    testing::SimulatedLink t;
    WindowState window{t.state};
    ASSERT_TRUE(IdentifyDevice(t.link, window));
    window.PauseMeasuring();
    t.state.TickCount = 999;
    ASSERT_TRUE(IdentifyDevice(t.link, window));
    EXPECT_TRUE(window.timer1Enabled());
    EXPECT_EQ(t.state.TickCount, 0);
}

}  // namespace
}  // namespace thermo
