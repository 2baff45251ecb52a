// The cycle with several sensors on one bus: one conversion for all, each
// read by MATCH ROM and judged on its own history; the chosen one in the
// window and the weather file; one gone, back, or added while running.

#include <gtest/gtest.h>

#include <algorithm>

#include "link/rom_search.h"
#include "measure/power_on_marker.h"
#include "tests/measure/several_sensors_fixture.h"

namespace thermo {
namespace {

using testing::readFile;
using testing::SeveralSensors;

const std::array<QString, 5> kNoReading = {QString(), QStringLiteral("-"), QStringLiteral("-"),
                                           QStringLiteral("."), QStringLiteral("-")};

std::array<QString, 5> cellsOf(const char* shown) {
    std::array<QString, 5> cells;
    for (int i = 0; i < 5; ++i) cells[i] = QString(QLatin1Char(shown[i]));
    return cells;
}

std::int16_t sixteenths(double celsius) { return static_cast<std::int16_t>(celsius * 16); }

// Each byte as eight slots, least significant bit first.
std::vector<std::uint8_t> slotsOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> frames;
    for (std::uint8_t b : bytes)
        for (int i = 0; i < 8; ++i) frames.push_back(((b >> i) & 1) ? 0xFF : 0x00);
    return frames;
}

// Every sensor is read each cycle, in ROM order; the chosen one (not the
// first) feeds the cells, the title and the file, and its readingAccepted
// comes before its sensorReadingAccepted.
TEST(SeveralSensors, EachCycleReadsEverySensorAndTheChosenOneFeedsTheWindow) {
    SeveralSensors t(3);
    t.writeTo(t.path());
    t.window.setIntervalText(QStringLiteral("0"));
    QStringList order;
    QObject::connect(&t.cycle, &MeasurementCycle::readingAccepted,
                     [&](const ShownReading&) { order << QStringLiteral("chosen"); });
    QObject::connect(&t.cycle, &MeasurementCycle::sensorReadingAccepted,
                     [&](const ShownReading& r) { order << romDigitsText(r.sensor); });
    t.identify(2);
    t.runCycle();
    EXPECT_EQ(t.ticks, 5) << "one second, as with one sensor";
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const std::int16_t raw = sixteenths(21.0 + 0.5 * (k - 1));
        EXPECT_EQ(t.accepted[t.romOf(k)], std::vector<std::int16_t>{raw});
        EXPECT_EQ(t.listed(t.romOf(k)), raw);
    }
    EXPECT_EQ(t.cells(), cellsOf(" 21.5"));
    EXPECT_EQ(t.window.applicationTitle(), QStringLiteral(" 21.5°"));
    EXPECT_EQ(readFile(t.path()), "Mar 09 2005 09:05\r\n.../...g...t070\r\n");
    ASSERT_EQ(t.chosenReadings.size(), 1u);
    EXPECT_EQ(t.chosenReadings[0].sensor, t.romOf(2));
    EXPECT_EQ(t.chosenReadings[0].port, 1);
    QStringList expected;
    for (const RomCode& rom : t.roms()) {
        if (rom == t.romOf(2)) expected << QStringLiteral("chosen");
        expected << romDigitsText(rom);
    }
    EXPECT_EQ(order, expected);
}

// The traffic of a shared cycle: the marker of every sensor by MATCH ROM
// in the first phase 1 only, then a reset; one SKIP ROM + CONVERT T; the
// read slots once; each sensor's reset and its MATCH ROM + READ
// SCRATCHPAD + nine bytes in one burst, in ROM order.
TEST(SeveralSensors, BusTrafficOfASharedCycle) {
    SeveralSensors t(3);
    t.identify(1);
    t.port.clearSent();
    t.tick();
    const std::vector<std::uint8_t> first = t.port.sent();
    // The cycle's reset, four transactions per sensor, and the reset for
    // CONVERT T.
    EXPECT_EQ(std::count(first.begin(), first.end(), std::uint8_t{0xF0}), 1 + 3 * 4 + 1);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(t.bus.sensor(k).scratchpad()[kThByte], PowerOnMarker::kMarkerA) << k;
        t.bus.sensor(k).powerOn();
        EXPECT_EQ(t.bus.sensor(k).scratchpad()[kThByte], 0x4B) << "the EEPROM kept its TH";
    }
    t.window.MStart1Click();  // off
    t.window.MStart1Click();  // on: measuring starts afresh
    t.runCycle();             // the markers again, after the restarts
    ASSERT_EQ(t.accepted.size(), 3u);

    std::vector<std::vector<std::uint8_t>> perTick;
    for (int i = 0; i < 5; ++i) {
        t.port.clearSent();
        t.tick();
        perTick.push_back(t.port.sent());
    }
    EXPECT_EQ(perTick[0], std::vector<std::uint8_t>{0xF0});
    EXPECT_EQ(perTick[1], slotsOf({0xCC, 0x44}));
    EXPECT_TRUE(perTick[2].empty());
    EXPECT_TRUE(perTick[3].empty());
    std::vector<std::uint8_t> reading = slotsOf({0xFF});
    for (const RomCode& rom : t.roms()) {
        reading.push_back(0xF0);
        std::vector<std::uint8_t> bytes{0x55};
        bytes.insert(bytes.end(), rom.begin(), rom.end());
        bytes.push_back(0xBE);
        bytes.insert(bytes.end(), 9, 0xFF);
        const std::vector<std::uint8_t> frames = slotsOf(bytes);
        reading.insert(reading.end(), frames.begin(), frames.end());
    }
    EXPECT_EQ(perTick[4], reading);
    EXPECT_EQ(t.cycle.CyclePhase(), 0);
}

// One sensor alone but on a shared bus (another device beside it) is read
// by MATCH ROM too; a bus of its own keeps SKIP ROM.
TEST(SeveralSensors, OneSensorBesideAnotherDeviceIsAddressedByItsCode) {
    SeveralSensors t(1);
    t.bus.addOtherDevice(0x01);
    t.identify(1);
    t.runCycle();
    t.run(4);
    t.port.clearSent();
    t.tick();
    // The read slots, a reset, MATCH ROM with the code, READ SCRATCHPAD and
    // the nine bytes.
    EXPECT_EQ(t.port.sent().size(), 8u + 1u + 19u * 8u);
    EXPECT_EQ(t.accepted[t.romOf(1)].size(), 2u);
    EXPECT_EQ(t.cells(), cellsOf(" 21.0"));
}

// A damaged block of one sensor is read again for that sensor alone; it
// neither refuses nor delays another's reading, and the damage narrows the
// tolerances of its own rules only: a 1.5 degC step of another sensor in
// the same cycle shows at once.
TEST(SeveralSensors, ADamagedBlockOfOneNeverRefusesOrDelaysAnothers) {
    SeveralSensors t(3);
    t.identify(1);
    t.runCycle();
    ASSERT_EQ(t.accepted.size(), 3u);

    t.damaging.victim = t.romOf(2);
    t.damaging.times = 1;
    t.runCycle();
    EXPECT_EQ(t.damaging.times, 0);
    EXPECT_EQ(t.ticks, 10);
    EXPECT_EQ(t.accepted[t.romOf(2)].size(), 2u) << "read again within the tick";
    t.bus.sensor(1).setTemperature(22.5);
    t.run(4);
    const int resetsBefore = t.port.counters().resets;
    t.tick();
    EXPECT_EQ(t.port.counters().resets - resetsBefore, 3)
        << "one read each: no confirming read of the step";
    EXPECT_EQ(t.accepted[t.romOf(1)].back(), sixteenths(22.5)) << "a step of 1.5 degC, at once";
    EXPECT_EQ(t.accepted[t.romOf(2)].size(), 3u);
    EXPECT_EQ(t.accepted[t.romOf(3)].size(), 3u);
    EXPECT_EQ(t.cells(), cellsOf(" 22.5"));

    // Every read of sensor 3 damaged: it gives no reading, the others do.
    t.damaging.victim = t.romOf(3);
    t.damaging.times = 1000;
    t.runCycles(3);
    EXPECT_EQ(t.ticks, 30);
    EXPECT_EQ(t.accepted[t.romOf(1)].size(), 6u);
    EXPECT_EQ(t.accepted[t.romOf(2)].size(), 6u);
    EXPECT_EQ(t.accepted[t.romOf(3)].size(), 3u);
    EXPECT_EQ(t.missed[t.romOf(3)], 3);
    EXPECT_EQ(t.missed[t.romOf(1)], 0);
    EXPECT_EQ(t.listed(t.romOf(3)), std::nullopt);
    EXPECT_TRUE(t.refused.isEmpty()) << "the chosen one's rules refused nothing";
    EXPECT_EQ(t.searchesWanted, 0);
}

// A restart of one sensor is its own: refused, its marker written again by
// MATCH ROM, and read again the cycle after; the others never miss.
TEST(SeveralSensors, ARestartOfOneIsItsOwn) {
    SeveralSensors t(2);
    int restarts = 0;
    QObject::connect(&t.cycle, &MeasurementCycle::sensorRestarted, [&] { ++restarts; });
    t.identify(1);
    t.runCycle();
    t.run(2);  // CONVERT T sent
    t.bus.sensor(2).powerOn();
    t.runCycle();
    EXPECT_EQ(t.missed[t.romOf(2)], 1);
    EXPECT_EQ(t.missedWhy[t.romOf(2)],
              QStringList{"the sensor restarted: it lost power during a conversion"});
    EXPECT_EQ(t.accepted[t.romOf(1)].size(), 2u);
    EXPECT_EQ(restarts, 0) << "the chosen one did not restart";
    t.runCycle();
    EXPECT_EQ(t.accepted[t.romOf(2)].size(), 2u);
    EXPECT_EQ(t.bus.sensor(2).scratchpad()[kThByte], PowerOnMarker::kMarkerA);
    EXPECT_EQ(t.bus.sensor(1).scratchpad()[kThByte], PowerOnMarker::kMarkerA);
}

// Another sensor pulled off the bus: the others go on every cycle; it shows
// no reading at once and is told gone after kGoneSteps cycles, stays
// listed, and is told back at its first answer. It lost its supply while
// away: that first block is refused as a restart, its marker is written
// again and the next cycle shows it.
TEST(SeveralSensors, AnotherSensorGoneAndBack) {
    SeveralSensors t(3);
    t.writeTo(t.path());
    t.window.setIntervalText(QStringLiteral("0"));
    t.identify(1);
    t.runCycle();
    const RomCode lost = t.romOf(3);
    t.bus.removeSensor(3);
    for (std::uint32_t cycle = 1; cycle <= MeasurementCycle::kGoneSteps; ++cycle) {
        SCOPED_TRACE(cycle);
        t.runCycle();
        EXPECT_EQ(t.listed(lost), std::nullopt);
        EXPECT_EQ(t.missed[lost], static_cast<int>(cycle));
        EXPECT_EQ(t.gone.size(), cycle == MeasurementCycle::kGoneSteps ? 1u : 0u);
    }
    EXPECT_EQ(t.gone, std::vector<RomCode>{lost});
    EXPECT_TRUE(t.isListed(lost));
    EXPECT_EQ(t.ticks, 5 * static_cast<int>(MeasurementCycle::kGoneSteps + 1))
        << "the cycle keeps its second";
    EXPECT_EQ(t.accepted[t.romOf(1)].size(), MeasurementCycle::kGoneSteps + 1);
    EXPECT_EQ(t.accepted[t.romOf(2)].size(), MeasurementCycle::kGoneSteps + 1);
    EXPECT_EQ(t.cells(), cellsOf(" 21.0"));
    EXPECT_TRUE(t.refused.isEmpty());
    t.runCycles(5);
    EXPECT_EQ(t.gone.size(), 1u) << "told once";

    t.bus.returnSensor(3);
    t.runCycle();
    EXPECT_EQ(t.back, std::vector<RomCode>{lost});
    EXPECT_EQ(t.listed(lost), std::nullopt) << "its power-on block is no reading";
    t.runCycle();
    EXPECT_EQ(t.listed(lost), sixteenths(22.0));
    EXPECT_EQ(t.bus.sensor(3).scratchpad()[kThByte], PowerOnMarker::kMarkerA);
    EXPECT_EQ(t.back.size(), 1u);
}

// The hour's counts of refused blocks take every sensor's, but not the
// silence of one told gone: a sensor taken off the wire is no fault.
TEST(SeveralSensors, TheHoursCountsTakeEverySensorsRefusalsButNotAGoneOnesSilence) {
    SeveralSensors t(2);
    QStringList counts;
    QObject::connect(&t.cycle, &MeasurementCycle::refusalsCounted,
                     [&counts](const QString& text) { counts << text; });
    t.identify(1);
    t.runCycle();
    t.run(2);  // CONVERT T sent
    t.bus.sensor(2).powerOn();
    t.runCycle();
    t.bus.removeSensor(2);
    t.runCycles(MeasurementCycle::kGoneSteps);
    ASSERT_EQ(t.gone, std::vector<RomCode>{t.romOf(2)});
    t.run(static_cast<int>(MeasurementCycle::kCountTicks) - t.ticks + 1);
    EXPECT_EQ(counts, QStringList{QStringLiteral("shorted or silent line %1, sensor restarted 1")
                                      .arg(MeasurementCycle::kGoneSteps - 1)});
}

// The chosen sensor pulled off: the cells show no reading, the title keeps
// its last one, no file is written, and the refusal says why; the others
// are read and told every cycle. Back, it feeds the window again.
TEST(SeveralSensors, TheChosenSensorGoneAndBack) {
    SeveralSensors t(2);
    t.writeTo(t.path());
    t.window.setIntervalText(QStringLiteral("0"));
    t.identify(2);
    t.runCycle();
    ASSERT_EQ(t.cells(), cellsOf(" 21.5"));
    const std::string report = readFile(t.path());
    t.bus.sensor(1).setTemperature(19.0);
    t.bus.sensor(2).setTemperature(24.0);  // never shown while it is away
    t.bus.removeSensor(2);
    t.runCycles(12);
    EXPECT_EQ(t.cells(), kNoReading);
    EXPECT_EQ(t.window.applicationTitle(), QStringLiteral(" 21.5°"));
    EXPECT_EQ(readFile(t.path()), report);
    EXPECT_EQ(t.window.status().shown, std::nullopt);
    ASSERT_EQ(t.refused.size(), 12);
    EXPECT_EQ(t.refused.back(), QStringLiteral("scratchpad all 0xFF: no sensor answering"));
    EXPECT_EQ(t.gone, std::vector<RomCode>{t.romOf(2)});
    EXPECT_EQ(t.accepted[t.romOf(1)].size(), 13u);
    EXPECT_EQ(t.listed(t.romOf(1)), sixteenths(19.0));
    EXPECT_EQ(t.chosenReadings.size(), 1u);

    t.bus.returnSensor(2);
    t.runCycles(2);
    EXPECT_EQ(t.cells(), cellsOf(" 24.0"));
    EXPECT_EQ(readFile(t.path()), "Mar 09 2005 09:05\r\n.../...g...t075\r\n");
    EXPECT_EQ(t.chosenReadings.size(), 2u);
}

// Every sensor pulled off: no presence at the reset, one no-reading for
// all, as with one sensor.
TEST(SeveralSensors, NobodyAnsweringEndsTheCycleForAll) {
    SeveralSensors t(2);
    int silent = 0;
    QObject::connect(&t.cycle, &MeasurementCycle::sensorSilent, [&] { ++silent; });
    t.identify(1);
    t.runCycle();
    t.bus.removeSensor(1);
    t.bus.removeSensor(2);
    t.runCycle();
    EXPECT_EQ(t.ticks, 6) << "no presence at phase 1";
    EXPECT_EQ(silent, 1);
    EXPECT_EQ(t.missed[t.romOf(1)], 1);
    EXPECT_EQ(t.missed[t.romOf(2)], 1);
    EXPECT_EQ(t.cells(), kNoReading);
    EXPECT_TRUE(t.gone.empty()) << "gone is for one among others that answer";
}

// A second sensor put on a bus measured by SKIP ROM: both answer every
// read, their wired-AND fails the checks, and the cycle asks for the bus to
// be searched again; nothing wrong is ever shown meanwhile.
TEST(SeveralSensors, ASecondSensorOnASkipRomBusAsksForASearch) {
    SeveralSensors t(1);
    t.identify(1, false);
    t.runCycle();
    ASSERT_EQ(t.cells(), cellsOf(" 21.0"));
    Ds18b20Device* added = t.bus.addSensor();
    ASSERT_NE(added, nullptr);
    added->setTemperature(30.0);
    for (std::uint32_t cycle = 1; cycle < MeasurementCycle::kDamagedSteps; ++cycle) t.runCycle();
    EXPECT_EQ(t.searchesWanted, 0);
    t.runCycle();
    EXPECT_EQ(t.searchesWanted, 1);
    t.runCycles(static_cast<int>(MeasurementCycle::kDamagedSteps) * 6 - 1);
    EXPECT_EQ(t.searchesWanted, 1) << "asked again only a minute later";
    t.runCycle();
    EXPECT_EQ(t.searchesWanted, 2);
    EXPECT_EQ(t.accepted[t.romOf(1)].size(), 1u) << "no wired-AND block ever passed";
    EXPECT_EQ(t.cells(), kNoReading);
}

// A sensor put on a shared bus while it runs is found by the search every
// kSearchTicks (in phase 1), listed in ROM order and told, and read in the
// same cycle like the others; its marker is written in the next. The
// search costs the cycle a little of its second, never a reading.
TEST(SeveralSensors, ASensorAddedToASharedBusIsFoundByTheNextSearch) {
    SeveralSensors t(2);
    t.identify(1);
    t.runCycle();
    Ds18b20Device* added = t.bus.addSensor();
    ASSERT_NE(added, nullptr);
    const RomCode rom = added->rom();
    const int cycles = static_cast<int>(MeasurementCycle::kSearchTicks / 5);
    t.runCycles(cycles - 2);
    EXPECT_TRUE(t.added.empty());
    EXPECT_FALSE(t.isListed(rom));
    t.runCycles(2);
    ASSERT_EQ(t.added, std::vector<RomCode>{rom});
    EXPECT_TRUE(t.isListed(rom));
    EXPECT_TRUE(t.window.status().sharedBus);
    std::vector<RomCode> listed;
    for (const FoundSensor& found : t.window.status().sensors) listed.push_back(found.rom);
    EXPECT_EQ(listed, t.roms()) << "in ROM order";
    EXPECT_EQ(t.accepted[t.romOf(1)].size(), static_cast<std::size_t>(cycles + 1));
    EXPECT_EQ(t.accepted[t.romOf(2)].size(), static_cast<std::size_t>(cycles + 1));
    EXPECT_EQ(t.accepted[rom].size(), 1u);
    EXPECT_EQ(t.listed(rom), sixteenths(22.0));
    EXPECT_EQ(t.ticks, 5 * (cycles + 1));
    t.runCycle();
    EXPECT_EQ(t.accepted[rom].size(), 2u);
    EXPECT_EQ(added->scratchpad()[kThByte], PowerOnMarker::kMarkerA);
    EXPECT_EQ(t.added.size(), 1u);
}

// The look for new sensors every kSearchTicks: while the bus holds what it
// held it costs a reset and a burst a device, not a search; a sensor added
// brings the search, and the looks after it are cheap again.
TEST(SeveralSensors, TheLookForNewSensorsCostsARoundTripADeviceWhileNothingChanged) {
    SeveralSensors t(3);
    t.port.setEchoLatencyMs(16);  // a wait for every burst's echoes
    t.identify(1);
    const int cycles = static_cast<int>(MeasurementCycle::kSearchTicks / 5);
    // The waits for echoes in each cycle's first tick.
    const auto firstTicks = [&t](int n) {
        std::vector<std::int64_t> waits;
        for (int c = 0; c < n; ++c) {
            const auto before = t.port.counters().waits;
            t.tick();
            waits.push_back(static_cast<std::int64_t>(t.port.counters().waits - before));
            while (t.cycle.CyclePhase() != 0) t.tick();
        }
        return waits;
    };
    // How much more the tick with the look waited than the others.
    const auto lookCost = [](const std::vector<std::int64_t>& waits) {
        const auto [low, high] = std::minmax_element(waits.begin() + 1, waits.end());
        return *high - *low;
    };
    // A reset and a burst a device, and the reset CONVERT T then needs.
    EXPECT_EQ(lookCost(firstTicks(cycles + 1)), 2 * 3 + 1);

    t.bus.addSensor();
    EXPECT_GT(lookCost(firstTicks(cycles)), 3 * 60) << "a search: a round trip a bit";
    ASSERT_EQ(t.added.size(), 1u);
    EXPECT_EQ(lookCost(firstTicks(cycles)), 2 * 4 + 1);
}

// A device of another family on the bus: the first look searches, and the
// looks after it expect that device too.
TEST(SeveralSensors, TheLookExpectsTheOtherDevicesItsLastSearchFound) {
    SeveralSensors t(2);
    t.bus.addOtherDevice(0x01);
    t.port.setEchoLatencyMs(16);
    t.identify(1);
    const int cycles = static_cast<int>(MeasurementCycle::kSearchTicks / 5);
    // Each cycle's waits for echoes; the cycles with a look wait longer.
    std::vector<std::int64_t> waits;
    for (int c = 0; c < 3 * cycles + 1; ++c) {
        const auto before = t.port.counters().waits;
        t.runCycle();
        waits.push_back(static_cast<std::int64_t>(t.port.counters().waits - before));
    }
    const std::int64_t plain = *std::min_element(waits.begin() + 1, waits.end());
    std::vector<std::int64_t> looks;
    for (std::size_t c = 1; c < waits.size(); ++c)
        if (waits[c] > plain) looks.push_back(waits[c] - plain);
    ASSERT_EQ(looks.size(), 3u);
    EXPECT_GT(looks[0], 100) << "the first look searches";
    EXPECT_EQ(looks[1], 2 * 3 + 1) << "two sensors and the other device";
    EXPECT_EQ(looks[2], 2 * 3 + 1);
    EXPECT_TRUE(t.added.empty());
}

}  // namespace
}  // namespace thermo

namespace thermo {
namespace {

// A search of the station's own between CONVERT T and the read ends the
// conversion's transaction: the read slots would say "done" whatever the
// sensors do, so that cycle reads nothing and the next one reads afresh;
// a search before CONVERT T costs nothing.
TEST(SeveralSensors, ASearchBetweenConvertAndReadGivesUpThatConversion) {
    struct Case {
        int sensors;
        bool shared;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.sensors);
        SeveralSensors t(c.sensors);
        t.identify(1, c.shared);
        t.runCycle();
        const std::size_t before = t.accepted[t.romOf(1)].size();
        ASSERT_EQ(before, 1u);

        t.run(2);  // phases 1 and 2: CONVERT T is out
        t.cycle.busTaken();
        EXPECT_FALSE(SearchRom(t.damagingLink).sensors.empty());
        t.run(3);  // phases 3, 4 and what would have been the read
        EXPECT_EQ(t.cycle.CyclePhase(), 0) << "back to a fresh cycle";
        EXPECT_EQ(t.accepted[t.romOf(1)].size(), before) << "nothing read this cycle";
        EXPECT_TRUE(t.refused.isEmpty());

        t.runCycle();
        EXPECT_EQ(t.accepted[t.romOf(1)].size(), before + 1);

        // Taken before CONVERT T: that cycle reads as usual.
        t.cycle.busTaken();
        t.runCycle();
        EXPECT_EQ(t.accepted[t.romOf(1)].size(), before + 2);
    }
}

}  // namespace
}  // namespace thermo
