// SEARCH ROM over the link against the simulated bus: every device found once,
// in ROM order, the DS18B20s apart; damaged echoes never give a code that is
// not on the bus, and no bus keeps the search going.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "link/crc8.h"
#include "link/rom_search.h"
#include "sim/adapter_bus.h"
#include "tests/link/scripted_port.h"
#include "tests/link/sim_fixture.h"

namespace thermo {
namespace {

using Outcome = RomSearchResult::Outcome;

std::vector<RomCode> sortedSensors(const AdapterBus& bus) {
    std::vector<RomCode> roms;
    for (int k = 1; k <= bus.sensorCount(); ++k)
        if (!bus.sensorRemoved(k)) roms.push_back(bus.sensor(k).rom());
    std::sort(roms.begin(), roms.end(), romOrderLess);
    return roms;
}

struct SearchCase {
    int sensors;
    std::vector<std::uint8_t> otherFamilies;
};

TEST(RomSearch, FindsEveryDeviceOnceInRomOrderWithTheSensorsApart) {
    const SearchCase cases[] = {{1, {}},
                                {2, {}},
                                {3, {}},
                                {8, {}},
                                {1, {0x01}},
                                {3, {0x01, 0x3A}},
                                {8, {0x01, 0x10, 0x29, 0xFE}}};
    for (const SearchCase& c : cases) {
        testing::SimulatedLink t;
        while (t.bus.sensorCount() < c.sensors) t.bus.addSensor();
        std::vector<RomCode> others;
        for (std::uint8_t family : c.otherFamilies)
            others.push_back(t.bus.addOtherDevice(family)->rom());
        std::sort(others.begin(), others.end(), romOrderLess);
        const std::string what = std::to_string(c.sensors) + " sensors, " +
                                 std::to_string(c.otherFamilies.size()) + " others";

        const RomSearchResult found = SearchRom(t.link);
        EXPECT_EQ(found.outcome, Outcome::Complete) << what;
        EXPECT_EQ(found.sensors, sortedSensors(t.bus)) << what;
        EXPECT_EQ(found.others, others) << what;
        EXPECT_EQ(found.passes, static_cast<int>(found.deviceCount())) << what;
        EXPECT_EQ(found.damagedPasses, 0) << what;
    }
}

TEST(RomSearch, RomOrderIsTheBytesInBusOrderFamilyFirst) {
    const RomCode low = {0x28, 0xFF, 0, 0, 0, 0, 0, 0x00};
    const RomCode high = {0x28, 0x00, 0, 0, 0, 0, 1, 0x00};
    EXPECT_TRUE(romOrderLess({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, low));
    EXPECT_TRUE(romOrderLess(high, low)) << "the second byte decides before the seventh";
    EXPECT_FALSE(romOrderLess(low, low));
}

TEST(RomSearch, CodesThatPartOnlyDeepInTheSerialAreToldApart) {
    testing::SimulatedLink t;
    t.bus.addSensor();
    Ds18b20Device::Rom twin = t.bus.sensor(1).rom();
    twin[6] ^= 0x80;  // the 56th bit, the last before the CRC
    twin[7] = crc8(std::span<const std::uint8_t>(twin.data(), 7));
    t.bus.sensor(2).setRom(twin);
    const RomSearchResult found = SearchRom(t.link);
    EXPECT_EQ(found.outcome, Outcome::Complete);
    EXPECT_EQ(found.sensors, sortedSensors(t.bus));
}

TEST(RomSearch, AnEmptyOrSilentBusEndsAtOnce) {
    struct Case {
        const char* what;
        void (*fault)(AdapterBus&);
        Outcome outcome;
        int passes;
    };
    const Case cases[] = {
        {"no sensor", [](AdapterBus& b) { b.faults().noSensor = true; }, Outcome::NoPresence, 1},
        {"no adapter", [](AdapterBus& b) { b.faults().noAdapter = true; }, Outcome::NoPresence, 1},
        {"shorted", [](AdapterBus& b) { b.faults().shorted = true; }, Outcome::Damaged,
         kPassAttempts},
        // A presence, but nobody takes part: both reads 1 at the first bit.
        {"stuck high",
         [](AdapterBus& b) {
             b.sensor(1).setStuckHigh(true);
             b.sensor(2).setStuckHigh(true);
         },
         Outcome::Damaged, kPassAttempts},
    };
    for (const Case& c : cases) {
        testing::SimulatedLink t;
        t.bus.addSensor();
        c.fault(t.bus);
        const RomSearchResult found = SearchRom(t.link);
        EXPECT_EQ(found.outcome, c.outcome) << c.what;
        EXPECT_EQ(found.passes, c.passes) << c.what;
        EXPECT_EQ(found.deviceCount(), 0u) << c.what;
    }
}

TEST(RomSearch, ADamagedPassIsRunAgainAndOneThatStaysDamagedEndsTheSearch) {
    // Pass 2 of a three-sensor search finds both reads 1 at its 40th bit
    // for `damagedPasses` attempts: the echoes of those read slots are
    // forced high.
    for (int damagedPasses : {1, kPassAttempts - 1, kPassAttempts}) {
        ManualTickClock clock{1000};
        AdapterBus bus{[&clock] { return clock.GetTickCount(); }};
        bus.addSensor();
        bus.addSensor();
        int resets = 0;
        int slotsThisPass = 0;
        testing::ScriptedPort port{
            clock, [&](std::uint8_t sent, std::int32_t baud) {
                if (baud == 9600) {
                    ++resets;
                    slotsThisPass = 0;
                    return testing::ScriptedEcho{bus.exchange(sent, baud), 0};
                }
                std::optional<std::uint8_t> echo = bus.exchange(sent, baud);
                const int slot = slotsThisPass++;
                const bool spoiled = resets >= 2 && resets < 2 + damagedPasses &&
                                     (slot == 8 + 3 * 40 || slot == 9 + 3 * 40);
                if (spoiled && echo) echo = *echo | 1;
                return testing::ScriptedEcho{echo, 0};
            }};
        ASSERT_TRUE(port.OpenCOM("COM1"));
        OneWireLink link{port, clock};
        const RomSearchResult found = SearchRom(link);
        for (const RomCode& rom : found.sensors) EXPECT_EQ(crc8(rom), 0);
        EXPECT_EQ(found.damagedPasses, damagedPasses);
        if (damagedPasses < kPassAttempts) {
            EXPECT_EQ(found.outcome, Outcome::Complete) << damagedPasses;
            EXPECT_EQ(found.sensors, sortedSensors(bus)) << damagedPasses;
            EXPECT_EQ(found.passes, 3 + damagedPasses);
        } else {
            EXPECT_EQ(found.outcome, Outcome::Damaged) << "the same damage every time";
            EXPECT_EQ(found.sensors.size(), 1u) << "what the first pass found is kept";
            EXPECT_EQ(found.passes, 1 + kPassAttempts);
        }
    }
}

TEST(RomSearch, ADeviceWhoseOwnCodeFailsItsCrcIsSkippedAndTheOthersFound) {
    testing::SimulatedLink t;
    while (t.bus.sensorCount() < 3) t.bus.addSensor();
    t.bus.sensor(2).setCorruptRomCrc(true);
    const RomSearchResult found = SearchRom(t.link);
    EXPECT_EQ(found.outcome, Outcome::Damaged);
    std::vector<RomCode> good = {t.bus.sensor(1).rom(), t.bus.sensor(3).rom()};
    std::sort(good.begin(), good.end(), romOrderLess);
    EXPECT_EQ(found.sensors, good);
    EXPECT_EQ(found.damagedPasses, 2) << "tried twice, not kPassAttempts times";
    EXPECT_EQ(found.passes, 4);
}

TEST(RomSearch, DamagedEchoesNeverGiveACodeThatIsNotOnTheBus) {
    // Per echo: its read bit flipped, or the whole echo replaced by noise.
    // A pass is some 200 slots: at 2 % hardly one comes through whole, and
    // the search must still end and tell nothing wrong.
    struct Case {
        double bitErrors;
        double noise;
        bool mostComplete;
    };
    for (const Case& c : {Case{0.002, 0.0, true}, Case{0.0, 0.005, true}, Case{0.02, 0.0, false},
                          Case{0.0, 0.05, false}}) {
        int complete = 0;
        const int runs = 60;
        for (int seed = 1; seed <= runs; ++seed) {
            testing::SimulatedLink t;
            while (t.bus.sensorCount() < 3) t.bus.addSensor();
            t.bus.addOtherDevice(0x01);
            t.bus.reseed(static_cast<std::uint32_t>(seed));
            t.bus.faults().bitErrorRate = c.bitErrors;
            t.bus.faults().echoNoiseRate = c.noise;
            const RomSearchResult found = SearchRom(t.link);
            const std::vector<RomCode> onBus = sortedSensors(t.bus);
            for (const RomCode& rom : found.sensors)
                EXPECT_NE(std::find(onBus.begin(), onBus.end(), rom), onBus.end())
                    << "seed " << seed;
            for (const RomCode& rom : found.others) EXPECT_EQ(rom, t.bus.otherDevice(0).rom());
            EXPECT_LE(found.passes, kPassAttempts * static_cast<int>(kMaxDevices));
            if (found.outcome == Outcome::Complete && found.deviceCount() == 4) ++complete;
        }
        // Most searches still find all four: a damaged pass is run again.
        if (c.mostComplete) {
            EXPECT_GT(complete, runs * 9 / 10) << c.bitErrors << " " << c.noise;
        }
    }
}

TEST(RomSearch, TheKnownPrefixGoesOutInOneBurst) {
    // Over a link with a latency, each round trip costs that latency: a
    // pass costs a round trip per bit past the known prefix, plus the reset
    // and the one burst of command and prefix.
    testing::SimulatedLink t;
    t.bus.addSensor();
    t.port.setEchoLatencyMs(16);
    ASSERT_TRUE(t.link.BusReset());  // the link learns the latency
    t.port.clearSent();
    const std::uint32_t waitsBefore = static_cast<std::uint32_t>(t.port.counters().waits);
    const RomSearchResult found = SearchRom(t.link);
    ASSERT_EQ(found.outcome, Outcome::Complete);
    ASSERT_EQ(found.sensors.size(), 2u);
    // The two codes part at their first bit that differs; the second pass
    // knows everything up to it.
    const RomCode& a = found.sensors[0];
    const RomCode& b = found.sensors[1];
    int parting = 0;
    while (((a[static_cast<std::size_t>(parting / 8)] ^ b[static_cast<std::size_t>(parting / 8)]) >>
                (parting % 8) &
            1) == 0)
        ++parting;
    const int roundTrips = 66 + (66 - (parting + 1));
    const auto waits = static_cast<std::uint32_t>(t.port.counters().waits) - waitsBefore;
    EXPECT_EQ(waits, static_cast<std::uint32_t>(roundTrips))
        << "one wait for the echoes of each burst";
}

// The check of a bus known from an earlier search: true only while exactly
// the listed devices answer, whatever came or went, and a device new on
// the bus is seen however long a start it shares with a listed one.
TEST(BusHoldsExactly, OnlyTheListedDevicesAndNoOther) {
    const auto devicesOf = [](const AdapterBus& bus) {
        std::vector<RomCode> all = sortedSensors(bus);
        for (int k = 0; k < bus.otherDeviceCount(); ++k) all.push_back(bus.otherDevice(k).rom());
        return all;
    };
    // A code that differs from `rom` at bit `bit` alone, with its CRC.
    const auto partingAt = [](RomCode rom, int bit) {
        rom[static_cast<std::size_t>(bit / 8)] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        rom[7] = crc8(std::span<const std::uint8_t>(rom.data(), 7));
        return rom;
    };
    struct Case {
        const char* what;
        void (*change)(AdapterBus&);
        bool holds;
    };
    const Case cases[] = {
        {"as listed", [](AdapterBus&) {}, true},
        {"one listed pulled off", [](AdapterBus& b) { b.removeSensor(2); }, false},
        {"nobody answers the reset",
         [](AdapterBus& b) {
             for (int k = 1; k <= b.sensorCount(); ++k) b.removeSensor(k);
             b.faults().noSensor = true;
         },
         false},
        {"a sensor added", [](AdapterBus& b) { b.addSensor(); }, false},
        {"another family added", [](AdapterBus& b) { b.addOtherDevice(0x3A); }, false},
        {"a line held low", [](AdapterBus& b) { b.faults().shorted = true; }, false},
    };
    for (const Case& c : cases) {
        testing::SimulatedLink t;
        while (t.bus.sensorCount() < 3) t.bus.addSensor();
        t.bus.addOtherDevice(0x01);
        const std::vector<RomCode> listed = devicesOf(t.bus);
        c.change(t.bus);
        EXPECT_EQ(BusHoldsExactly(t.link, listed), c.holds) << c.what;
    }
    // A newcomer that shares all but one bit with a listed sensor, at the
    // start, the middle and the last bit before the CRC.
    for (const int bit : {8, 30, 55}) {
        testing::SimulatedLink t;
        t.bus.addSensor();
        const std::vector<RomCode> listed = devicesOf(t.bus);
        t.bus.addSensor();
        t.bus.sensor(3).setRom(partingAt(t.bus.sensor(2).rom(), bit));
        EXPECT_FALSE(BusHoldsExactly(t.link, listed)) << "parting at bit " << bit;
        EXPECT_TRUE(BusHoldsExactly(t.link, devicesOf(t.bus))) << "parting at bit " << bit;
    }
    testing::SimulatedLink t;
    EXPECT_FALSE(BusHoldsExactly(t.link, {})) << "nothing listed: a search says what is there";
}

TEST(BusHoldsExactly, OneRoundTripADeviceAndADamagedEchoFails) {
    testing::SimulatedLink t;
    while (t.bus.sensorCount() < 8) t.bus.addSensor();
    const std::vector<RomCode> listed = sortedSensors(t.bus);
    t.port.setEchoLatencyMs(16);
    ASSERT_TRUE(t.link.BusReset());  // the link learns the latency
    const auto waitsBefore = t.port.counters().waits;
    EXPECT_TRUE(BusHoldsExactly(t.link, listed));
    EXPECT_EQ(t.port.counters().waits - waitsBefore, 2 * 8) << "a reset and one burst a device";

    // Damaged echoes never let a changed bus pass for the one listed.
    int held = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        testing::SimulatedLink noisy;
        while (noisy.bus.sensorCount() < 3) noisy.bus.addSensor();
        const std::vector<RomCode> before = sortedSensors(noisy.bus);
        noisy.bus.addSensor();
        noisy.bus.reseed(seed);
        noisy.bus.faults().bitErrorRate = 0.01;
        held += BusHoldsExactly(noisy.link, before);
    }
    EXPECT_EQ(held, 0);
}

}  // namespace
}  // namespace thermo
