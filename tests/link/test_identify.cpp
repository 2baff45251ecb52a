/*
 * Runs IdentifyDevice against simulated one-wire devices and checks both what it reports and what
 * it puts on the bus. Most cases use OverBus, where a scripted port passes each sent byte to the
 * simulated bus and logs the call; busTraffic then turns that log back into resets and bytes to
 * compare with the expected sequence. The case about when the callback runs uses SimulatedLink
 * instead and counts the bytes sent. Together they fix the order of the steps: read the ROM code,
 * search if its CRC fails, tell the caller, recall, then read the scratchpad if the bus is not
 * shared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <span>

#include "link/crc8.h"
#include "link/identify.h"
#include "link/rom_search.h"
#include "sim/adapter_bus.h"
#include "tests/link/scripted_port.h"
#include "tests/link/sim_fixture.h"

namespace thermo {
namespace {

// The bus traffic as the sensor sees it: "R" for a reset, otherwise the
// bytes assembled from eight slots each (reads show as FF).
std::vector<std::string> busTraffic(const std::vector<std::string>& log) {
    // The baud rate in force tells a reset (9600) from a data slot. Data bits go least significant
    // first, and only a sent 0xFF counts as a one, so slots 1,1,0,0,1,1,0,0 give "33". A reset
    // does not clear a half-built byte, so the slots between two resets must come in multiples of
    // eight or later bytes are shifted.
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

// Members are built in the order declared: the bus reads the clock, the port's script calls the
// bus, and the link is built from the port and clock. The lambdas hold this, so an OverBus must
// stay where it was created.
struct OverBus {
    ManualTickClock clock{1000};
    AdapterBus bus{[this] { return clock.GetTickCount(); }};
    int resets = 0;
    int presenceResets = 1000;  // how many resets find the sensor
    ThermometerState state;
    testing::ScriptedPort port{clock, [this](std::uint8_t sent, std::int32_t baud) {
                                   // The baud test comes first so that data slots are not counted
                                   // as resets. With presenceResets at 1, the first reset reaches
                                   // the bus; the second makes the count 2 and gets 0xF0 back,
                                   // which the link takes as no presence.
                                   if (baud == 9600 && ++resets > presenceResets)
                                       return testing::ScriptedEcho{std::uint8_t{0xF0}, 0};
                                   return testing::ScriptedEcho{bus.exchange(sent, baud), 0};
                               }};
    OneWireLink link{port, clock};
};

const RomCode kDefaultRom = {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};

TEST(IdentifyDevice, ReadsTheRomThenRecallsAndTouchesTheScratchpad) {
    OverBus t;
    const Identification found = IdentifyDevice(t.link);
    EXPECT_TRUE(found.presence);
    // Reads appear as the FF bytes sent, not as the sensor's answers. READ ROM (33) is followed by
    // eight of them, the scratchpad read (BE) by only four.
    const std::vector<std::string> expected = {"R",  "33", "FF", "FF", "FF", "FF", "FF",
                                               "FF", "FF", "FF", "R",  "CC", "B8", "R",
                                               "CC", "BE", "FF", "FF", "FF", "FF"};
    EXPECT_EQ(busTraffic(t.port.log), expected);
    EXPECT_EQ(found.rom, kDefaultRom);
    EXPECT_TRUE(found.romCrcOk);
    EXPECT_FALSE(found.search.has_value()) << "a code that checks needs no search";
}

// Presence is settled by the first reset. A later reset that finds nobody ends the sequence there,
// with no command after it, but the ROM code already read stays in the result.
TEST(IdentifyDevice, LaterResetsFailingStillCountAsFound) {
    for (int presenceResets : {1, 2}) {
        SCOPED_TRACE(presenceResets);
        OverBus t;
        t.presenceResets = presenceResets;
        const Identification found = IdentifyDevice(t.link);
        EXPECT_TRUE(found.presence);
        EXPECT_EQ(found.rom[kFamilyCodeByte], 0x28);
        EXPECT_TRUE(found.romCrcOk);
        const std::vector<std::string> traffic = busTraffic(t.port.log);
        const std::size_t romPart = 10;  // reset, READ ROM, eight ROM bytes
        const std::vector<std::string> rest(traffic.begin() + romPart, traffic.end());
        if (presenceResets == 1)
            EXPECT_EQ(rest, (std::vector<std::string>{"R"}));
        else
            EXPECT_EQ(rest, (std::vector<std::string>{"R", "CC", "B8", "R"}));
    }
}

TEST(IdentifyDevice, TellsTheRomCodeBeforeTheRecallGoesOut) {
    struct Case {
        const char* name;
        bool noSensor;
        // Zero for the absent sensor means the callback never ran and sentAtRom kept its starting
        // value, not that nothing was sent. With a sensor it is 1 + 72 = 73.
        std::size_t busBytesAtRom;  // the port's sent bytes when the ROM code is told
    };
    // One reset byte, then READ ROM and eight ROM bytes of eight slots each.
    const Case cases[] = {{"a sensor", false, 1 + 9 * 8}, {"nobody answering", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SimulatedLink t;
        t.bus.faults().noSensor = c.noSensor;
        int told = 0;
        std::size_t sentAtRom = 0;
        Identification seen;
        const Identification found = IdentifyDevice(t.link, [&](const Identification& id) {
            // The count is taken inside the callback, because after IdentifyDevice returns it
            // would include the recall as well.
            ++told;
            sentAtRom = t.port.sent().size();
            seen = id;
        });
        EXPECT_EQ(found.presence, !c.noSensor);
        EXPECT_EQ(told, c.noSensor ? 0 : 1);
        EXPECT_EQ(sentAtRom, c.busBytesAtRom);
        if (c.noSensor) continue;
        EXPECT_EQ(seen.rom, found.rom);
        EXPECT_EQ(seen.romCrcOk, found.romCrcOk);
        EXPECT_GT(t.port.sent().size(), sentAtRom);  // the recall came after
    }
}

TEST(IdentifyDevice, AFailedCrcBringsTheSearchWhoseResultComesWithTheRom) {
    struct Case {
        const char* what;
        int sensors;
        bool other;
        bool corruptCrc;  // sensor 1's ROM sent with a spoiled CRC byte
        std::size_t sensorsFound;
        std::size_t othersFound;
        RomSearchResult::Outcome outcome;
        bool shared;
    };
    // The third case has a single sensor but still counts as shared: the other device answers READ
    // ROM at the same time. In the last case nothing is found, so the bus is not taken as shared
    // and the scratchpad read goes ahead.
    const Case cases[] = {
        {"two sensors", 2, false, false, 2, 0, RomSearchResult::Outcome::Complete, true},
        {"eight sensors", 8, false, false, 8, 0, RomSearchResult::Outcome::Complete, true},
        {"a sensor and another device", 1, true, false, 1, 1, RomSearchResult::Outcome::Complete,
         true},
        // Its code never checks: every pass is damaged, nothing is found.
        {"one sensor, its CRC spoiled", 1, false, true, 0, 0, RomSearchResult::Outcome::Damaged,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OverBus t;
        while (t.bus.sensorCount() < c.sensors) t.bus.addSensor();
        if (c.other) t.bus.addOtherDevice(0x01);
        t.bus.sensor().setCorruptRomCrc(c.corruptCrc);
        std::optional<RomSearchResult> told;
        const Identification found =
            IdentifyDevice(t.link, [&](const Identification& id) { told = id.search; });
        EXPECT_TRUE(found.presence);
        EXPECT_FALSE(found.romCrcOk);
        ASSERT_TRUE(found.search.has_value());
        // Had the callback not run, or run before the search, told would be empty and differ from
        // the result, which the line above has shown to be present.
        EXPECT_EQ(told, found.search) << "the search ends before the ROM code is told";
        EXPECT_EQ(found.search->outcome, c.outcome);
        EXPECT_EQ(found.search->sensors.size(), c.sensorsFound);
        EXPECT_EQ(found.search->others.size(), c.othersFound);
        EXPECT_EQ(sharedBusFound(*found.search), c.shared);
        // The recall goes to every sensor at once; the scratchpad read,
        // which several would answer together, only when one is alone.
        const std::vector<std::string> traffic = busTraffic(t.port.log);
        // Only the tail is compared, since the search traffic before it varies with the devices. A
        // shared bus must end at B8, which also proves that no further reset or scratchpad read
        // followed.
        const std::vector<std::string> end =
            c.shared ? std::vector<std::string>{"R", "CC", "B8"}
                     : std::vector<std::string>{"R",  "CC", "B8", "R",  "CC",
                                                "BE", "FF", "FF", "FF", "FF"};
        // Stops the test here if the traffic is too short, as stepping back from its end would
        // otherwise pass its beginning.
        ASSERT_GE(traffic.size(), end.size());
        EXPECT_EQ(std::vector<std::string>(traffic.end() - static_cast<std::ptrdiff_t>(end.size()),
                                           traffic.end()),
                  end);
    }
}

}  // namespace
}  // namespace thermo
