#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <algorithm>
#include <atomic>
#include <limits>
#include <regex>
#include <thread>

#include "measure/measurement_cycle.h"
#include "measure/power_on_marker.h"
#include "measure/weather_report.h"
#include "tests/measure/measure_fixture.h"

namespace thermo {
namespace {

using thermo::testing::CycleBench;
using thermo::testing::entriesOf;
using thermo::testing::processQueuedEvents;
using thermo::testing::readFile;

const std::array<QString, 5> kNoReading = {QString(), QStringLiteral("-"), QStringLiteral("-"),
                                           QStringLiteral("."), QStringLiteral("-")};

std::array<QString, 5> cellsOf(const char* shown) {
    std::array<QString, 5> cells;
    for (int i = 0; i < 5; ++i) cells[i] = QString(QLatin1Char(shown[i]));
    return cells;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string reportWith(const char* field) {
    return std::string("Mar 09 2005 09:05\r\n.../...g...t") + field + "\r\n";
}

TEST(MeasurementCycle, ShowsWhatTheSensorMeasures) {
    struct Case {
        double celsius;
        const char* shown;
        const char* field;
    };
    const Case cases[] = {
        {25.0625, " 25.0", "077"}, {0.5, "  0.5", "032"},     {0.0, "  0.0", "032"},
        {-0.5, " -0.5", "032"},    {-10.125, "-10.1", "014"}, {-55.0, "-55.0", "-67"},
        {125.0, "125.0", "257"},   {-21.0, "-21.0", "-05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        CycleBench t;
        t.bus.sensor().setTemperature(c.celsius);
        t.writeTo(t.path());
        t.window.setIntervalText(QStringLiteral("0"));  // a file at every reading
        t.start();
        t.runCycle();
        EXPECT_EQ(t.ticks, 5);
        EXPECT_EQ(t.cells(), cellsOf(c.shown));
        EXPECT_EQ(t.window.applicationTitle(), QString::fromLatin1(c.shown) + QStringLiteral("°"));
        EXPECT_EQ(t.window.windowCaption(), QStringLiteral("DS18B20"));
        EXPECT_EQ(readFile(t.path()), reportWith(c.field));
    }
}

// What readers are told of a reading is the value the window shows: its
// register, the time by the clock the cycle was given, the sensor identified
// and the port held.
TEST(MeasurementCycle, AReadingComesWithItsTimeSensorAndPort) {
    struct FixedClock final : WallClock {
        CivilTime now() override { return {2026, 12, 21, 6, 0, 1, 3600}; }
    };
    testing::SimulatedLink s;
    WindowState window{s.state};
    FixedClock readingClock;
    testing::ScriptedWallClock fileClock;
    WeatherFile weatherFile{window, fileClock};
    testing::RecordingBoxes boxes;
    MeasurementCycle cycle{window, s.state, s.link, weatherFile, boxes, &readingClock};
    std::vector<ShownReading> told;
    QObject::connect(&cycle, &MeasurementCycle::readingAccepted,
                     [&](const ShownReading& r) { told.push_back(r); });
    const RomCode rom{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
    s.bus.sensor().setTemperature(-10.125);
    s.state.CurrentPort = 3;
    window.setIdentification(rom, RomVerdict::CrcOk);  // starts measuring
    ASSERT_TRUE(window.timer1Enabled());
    for (int tick = 0; tick < 5; ++tick) {
        s.clock.advance(200);
        cycle.Timer1Timer();
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], (ShownReading{-162, readingClock.now(), rom, 3}));
    EXPECT_EQ(window.status().shown, told[0]);
    EXPECT_EQ(fileClock.reads, 0) << "the weather file's clock is read only for a file";
}

// A sensor whose conversions never end keeps its power-on 85 degC, and says
// so in its read slots: never a reading, and the wait grows to 2 s.
TEST(MeasurementCycle, PowerOnValueWhenNoConversionCompleted) {
    CycleBench t;
    t.bus.sensor().setTemperature(20.0);
    t.bus.sensor().setConversionTimeMs(60000);
    QStringList refused;
    QObject::connect(&t.cycle, &MeasurementCycle::readingRefused,
                     [&](const QString& reason) { refused << reason; });
    std::vector<std::uint32_t> waits;
    QObject::connect(&t.cycle, &MeasurementCycle::conversionWaitGrown,
                     [&](std::uint32_t ms) { waits.push_back(ms); });
    t.start();
    for (int cycle = 1; cycle <= 30; ++cycle) {
        t.runCycle();
        EXPECT_EQ(t.cells(), kNoReading) << cycle;
        EXPECT_EQ(t.window.applicationTitle(), QStringLiteral("DS18B20"));
    }
    ASSERT_EQ(refused.size(), 30);
    EXPECT_EQ(refused.front(), QStringLiteral("conversion not finished after 600 ms"));
    EXPECT_EQ(refused.back(), QStringLiteral("conversion not finished after 2000 ms"));
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{800, 1000, 1200, 1400, 1600, 1800, 2000}));
}

// A sensor's offset from the settings moves what is shown, written and
// told, never what the rules judge: a register of 84.0 degC raised to 85.0
// is a temperature, not the power-on value, and is shown at once.
TEST(MeasurementCycle, TheSensorsOffsetIsShownWrittenAndToldButNeverJudged) {
    struct Case {
        double celsius;
        const char* offset;  // as in [Sensors]
        std::int16_t offsetSixteenths;
        const char* shown;
        const char* field;
    };
    const Case cases[] = {
        {25.0, "+0.0625", 1, " 25.0", "077"},
        {0.5, "-1", -16, " -0.5", "032"},
        {84.0, "+1.0", 16, " 85.0", "185"},
        {-54.0, "-3", -48, "-57.0", "-70"},
    };
    const RomCode rom{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        CycleBench t;
        t.bus.sensor().setTemperature(c.celsius);
        t.writeTo(t.path());
        t.window.setIntervalText(QStringLiteral("0"));
        SensorTable table;
        table.entries.push_back({rom, QString(), c.offsetSixteenths});
        t.window.setSensorTable(table);
        std::vector<ShownReading> told;
        QObject::connect(&t.cycle, &MeasurementCycle::readingAccepted,
                         [&](const ShownReading& r) { told.push_back(r); });
        t.window.setIdentification(rom, RomVerdict::CrcOk);  // starts measuring
        t.window.setSensors({rom});
        t.runCycle();
        EXPECT_EQ(t.cells(), cellsOf(c.shown));
        EXPECT_EQ(readFile(t.path()), reportWith(c.field));
        ASSERT_EQ(told.size(), 1u);
        const auto registerSixteenths = static_cast<std::int16_t>(c.celsius * 16);
        EXPECT_EQ(told[0].rawSixteenths, registerSixteenths + c.offsetSixteenths);
        EXPECT_EQ(told[0].offsetSixteenths, c.offsetSixteenths);
        ASSERT_EQ(t.window.status().sensors.size(), 1u);
        EXPECT_EQ(t.window.status().sensors[0].shown, told[0]);
    }
}

// A CONVERT T that never reached the sensor leaves the previous conversion
// in its scratchpad, CRC and all: shown, it would be an old temperature
// passed off as the current one.
TEST(MeasurementCycle, AReadAfterAConvertThatNeverWentOutIsNoReading) {
    CycleBench t;
    t.bus.sensor().setTemperature(20.0);
    t.writeTo(t.path());
    t.window.setIntervalText(QStringLiteral("0"));
    t.start();
    t.runCycle();
    ASSERT_EQ(t.cells(), cellsOf(" 20.0"));
    const std::string report = readFile(t.path());

    QStringList refused;
    QObject::connect(&t.cycle, &MeasurementCycle::readingRefused,
                     [&](const QString& reason) { refused << reason; });
    t.bus.sensor().setTemperature(20.5);
    t.tick();  // phase 1: the reset
    t.bus.faults().noAdapter = true;
    t.tick();  // phase 2: SKIP ROM and CONVERT T lost on the way
    t.bus.faults().noAdapter = false;
    t.runCycle();
    // The old conversion agrees with the reading shown a second ago: that
    // one again, never the 20.5 not yet converted.
    EXPECT_EQ(t.cells(), cellsOf(" 20.0"));
    EXPECT_EQ(readFile(t.path()), report);
    EXPECT_TRUE(refused.isEmpty());

    // The same after a change the sensor was never asked to measure: no
    // reading.
    t.bus.sensor().setTemperature(25.0);
    t.runCycle();
    ASSERT_EQ(t.cells(), cellsOf(" 25.0"));
    t.bus.sensor().setTemperature(24.0);
    t.tick();
    t.bus.faults().noAdapter = true;
    t.tick();
    t.bus.faults().noAdapter = false;
    t.bus.sensor().setTemperature(30.0);
    t.runCycle();
    EXPECT_EQ(t.cells(), cellsOf(" 25.0")) << "the conversion before, within 1/16 degC";

    // The lost command counts as damage: a change is confirmed first, by a
    // second read of its conversion.
    t.runCycle();
    EXPECT_EQ(t.cells(), cellsOf(" 30.0"));
}

TEST(MeasurementCycle, BusTrafficOfEachPhase) {
    CycleBench t;
    t.start();
    // Each slot is one byte at 115200 baud, each reset one byte at 9600.
    const auto slotsOf = [](std::initializer_list<std::uint8_t> bytes) {
        std::vector<std::uint8_t> frames;
        for (std::uint8_t b : bytes)
            for (int i = 0; i < 8; ++i) frames.push_back(((b >> i) & 1) ? 0xFF : 0x00);
        return frames;
    };
    std::vector<std::vector<std::uint8_t>> sentPerTick;
    t.runCycle();  // the first cycle writes the power-on marker
    for (int i = 0; i < 6; ++i) {
        t.port.clearSent();
        t.tick();
        sentPerTick.push_back(t.port.sent());
    }
    EXPECT_EQ(sentPerTick[0], std::vector<std::uint8_t>{0xF0});
    EXPECT_EQ(sentPerTick[1], slotsOf({0xCC, 0x44}));
    EXPECT_TRUE(sentPerTick[2].empty());
    EXPECT_TRUE(sentPerTick[3].empty()) << "no reset: the conversion's read slots follow";
    // Read slots asking whether the conversion is done, then a reset, SKIP
    // ROM, READ SCRATCHPAD and all nine scratchpad bytes.
    std::vector<std::uint8_t> reading = slotsOf({0xFF});
    reading.push_back(0xF0);
    for (std::uint8_t b :
         slotsOf({0xCC, 0xBE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))
        reading.push_back(b);
    EXPECT_EQ(sentPerTick[4], reading);
    EXPECT_EQ(sentPerTick[5], std::vector<std::uint8_t>{0xF0});  // the next cycle
}

// The marker: read the scratchpad, write TH (the marker), TL and the
// configuration as read, read it back, ask how the sensor is powered, and
// reset for CONVERT T. Never COPY SCRATCHPAD: the EEPROM stays as it was.
TEST(MeasurementCycle, MarkerWrittenAtTheFirstCycleOnly) {
    CycleBench t;
    t.start();
    t.port.clearSent();
    t.tick();
    const std::vector<std::uint8_t>& sent = t.port.sent();
    // The cycle's reset, the four transactions, and the reset for CONVERT T.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::uint8_t{0xF0}), 6);
    const Scratchpad pad = t.bus.sensor().scratchpad();
    EXPECT_EQ(pad[kThByte], PowerOnMarker::kMarkerA);
    EXPECT_EQ(pad[kTlByte], 0x46);
    EXPECT_EQ(pad[kConfigurationByte], 0x7F);
    t.bus.sensor().powerOn();
    EXPECT_EQ(t.bus.sensor().scratchpad()[kThByte], 0x4B) << "the EEPROM kept its TH";
}

// The counters are the cycle's: a pause keeps them, a resume (Start, or a
// CRC verdict of "OK") starts a fresh cycle from zero.
TEST(MeasurementCycle, PauseKeepsTheCountersAndResumeResetsThem) {
    CycleBench t;
    t.start();
    ASSERT_TRUE(t.window.timer1Enabled());
    t.cycle.setCounters(4, 1234);
    t.window.MStart1Click();
    EXPECT_FALSE(t.window.timer1Enabled());
    EXPECT_EQ(t.cycle.CyclePhase(), 4);
    EXPECT_EQ(t.cycle.TickCount(), 1234);
    t.window.ResumeMeasuring();
    EXPECT_EQ(t.cycle.CyclePhase(), 0);
    EXPECT_EQ(t.cycle.TickCount(), 0);

    t.window.PauseMeasuring();
    t.cycle.setCounters(3, 77);
    t.window.setStartEnabled(false);
    t.window.setIdentification(kNoRomCode, RomVerdict::CrcFailed);
    t.window.setIdentification(kNoRomCode, RomVerdict::CrcOk);
    EXPECT_TRUE(t.window.timer1Enabled());
    EXPECT_EQ(t.cycle.CyclePhase(), 0);
    EXPECT_EQ(t.cycle.TickCount(), 0);
}

TEST(MeasurementCycle, CountersWrap) {
    CycleBench t;
    t.start();
    t.cycle.setCounters(254, std::numeric_limits<std::int32_t>::max());
    t.port.clearSent();
    t.tick();  // 255: nothing
    EXPECT_EQ(t.cycle.CyclePhase(), 255);
    EXPECT_EQ(t.cycle.TickCount(), std::numeric_limits<std::int32_t>::min());
    t.tick();  // 0: nothing
    EXPECT_EQ(t.cycle.CyclePhase(), 0);
    EXPECT_TRUE(t.port.sent().empty());
    t.tick();
    EXPECT_EQ(t.cycle.CyclePhase(), 1);
    ASSERT_FALSE(t.port.sent().empty());
    EXPECT_EQ(t.port.sent().front(), 0xF0);
}

TEST(MeasurementCycle, NoPresenceEndsTheCycleAndKeepsTheTitle) {
    for (int failingTick : {1, 5}) {
        SCOPED_TRACE(failingTick);
        CycleBench t;
        t.bus.sensor().setTemperature(21.5);
        t.start();
        t.runCycle();
        ASSERT_EQ(t.window.applicationTitle(), QStringLiteral(" 21.5°"));

        t.run(failingTick - 1);
        t.bus.faults().noSensor = true;
        const std::int32_t ticksBefore = t.cycle.TickCount();
        t.tick();
        EXPECT_EQ(t.cycle.CyclePhase(), 0);
        EXPECT_EQ(t.cycle.TickCount(), ticksBefore + 1);
        EXPECT_EQ(t.cells(), kNoReading);
        EXPECT_EQ(t.window.applicationTitle(), QStringLiteral(" 21.5°"));

        t.bus.faults().noSensor = false;
        t.runCycle();
        EXPECT_EQ(t.cells(), cellsOf(" 21.5"));
    }
}

TEST(MeasurementCycle, NoResetAtPhaseFourWithoutPresence) {
    CycleBench t;
    t.start();
    t.run(3);
    // A reset in between that found nobody leaves the link's flag false.
    t.bus.faults().noSensor = true;
    ASSERT_FALSE(t.link.BusReset());
    t.bus.faults().noSensor = false;
    const int resetsBefore = t.port.counters().resets;
    t.tick();
    EXPECT_EQ(t.port.counters().resets, resetsBefore);
    EXPECT_EQ(t.cycle.CyclePhase(), 0);
    EXPECT_EQ(t.cells(), kNoReading);
}

// The sensor gone after the reset of phase 4: the read slots all come back
// high (or, with the adapter gone, not at all). That is no reading, not
// -0.0 degC, and the file due at it is not written with 32 F.
TEST(MeasurementCycle, SensorVanishingBeforeTheReadIsNoReading) {
    for (const bool adapterGone : {false, true}) {
        SCOPED_TRACE(adapterGone ? "adapter gone" : "sensor gone");
        CycleBench t;
        t.bus.sensor().setTemperature(18.0);
        t.writeTo(t.path());
        t.start();
        t.runCycle();
        ASSERT_EQ(t.window.applicationTitle(), QStringLiteral(" 18.0°"));
        ASSERT_FALSE(exists(t.path()));

        t.run(294);  // the next phase 5 is tick 300, with the file due
        ASSERT_EQ(t.cycle.CyclePhase(), 4);
        (adapterGone ? t.bus.faults().noAdapter : t.bus.faults().noSensor) = true;
        t.tick();
        EXPECT_EQ(t.cycle.CyclePhase(), 0);
        EXPECT_EQ(t.cells(), kNoReading);
        EXPECT_EQ(t.window.applicationTitle(), QStringLiteral(" 18.0°"));
        EXPECT_FALSE(exists(t.path()));
        EXPECT_EQ(t.cycle.TickCount(), 300) << "not reset: the file is still due";

        // A jump: confirmed by a second read of the same conversion, it
        // writes the overdue file.
        t.bus.faults() = {};
        t.bus.sensor().setTemperature(-18.5);
        t.runCycle();
        EXPECT_EQ(t.cells(), cellsOf("-18.5"));
        EXPECT_EQ(readFile(t.path()), reportWith("-01"));
        EXPECT_EQ(t.cycle.TickCount(), 0);
    }
}

TEST(MeasurementCycle, BusFaultsNeverShowAWrongTemperature) {
    struct Case {
        const char* what;
        BusFaults faults;
    };
    const Case cases[] = {
        {"rare bit errors", {.bitErrorRate = 0.002}},
        {"bit errors", {.bitErrorRate = 0.01}},
        {"shorted", {.shorted = true}},
        {"stuck high", {.stuckHigh = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CycleBench t;
        t.bus.sensor().setTemperature(23.5);
        t.writeTo(t.path());
        t.window.setIntervalText(QStringLiteral("0"));
        t.start();
        t.bus.faults() = c.faults;
        const std::array<QString, 5> initial = t.cells();
        int good = 0;
        int none = 0;
        for (int i = 0; i < 1500; ++i) {
            t.tick();
            if (t.cells() == kNoReading) {
                ++none;
                continue;
            }
            if (t.cells() == initial) continue;
            ASSERT_EQ(t.cells(), cellsOf(" 23.5")) << "tick " << t.ticks;
            ++good;
        }
        EXPECT_EQ(t.window.applicationTitle(),
                  good ? QStringLiteral(" 23.5°") : QStringLiteral("DS18B20"));
        if (c.faults.bitErrorRate == 0.0) {
            EXPECT_EQ(good, 0);
            EXPECT_FALSE(exists(t.path()));
        } else {
            // The faults did bite (blocks were read again, or refused), and
            // readings still came through.
            EXPECT_GT(t.port.counters().resets, 2 * 300 + 5);
            EXPECT_GT(good, 0);
            EXPECT_EQ(readFile(t.path()), reportWith("074"));
        }
    }
}

// With interval 15 and uninterrupted readings the file comes at the first
// phase 5 at or after tick 4500. Failed resets at the start shift the cycle
// by one tick each.
TEST(MeasurementCycle, FileAtTheFirstReadingAfterTheInterval) {
    for (int failedResets = 0; failedResets <= 4; ++failedResets) {
        SCOPED_TRACE(failedResets);
        CycleBench t;
        t.window.setIntervalValue(15);
        t.writeTo(t.path());
        t.start();
        t.bus.faults().noSensor = true;
        t.run(failedResets);
        t.bus.faults().noSensor = false;

        const int expected = 4500 + failedResets;
        while (!exists(t.path()) && t.ticks < 5000) t.tick();
        EXPECT_EQ(t.ticks, expected);
        EXPECT_EQ(t.cycle.TickCount(), 0);
        EXPECT_EQ(t.cycle.CyclePhase(), 0);

        // The next one a full interval later.
        ASSERT_EQ(unlink(t.path().c_str()), 0);
        while (!exists(t.path()) && t.ticks < 10000) t.tick();
        EXPECT_EQ(t.ticks, expected + 4500);
    }
}

TEST(MeasurementCycle, EmptyPathStillRestartsTheInterval) {
    CycleBench t;
    t.start();
    t.run(300);
    EXPECT_EQ(t.cycle.TickCount(), 0);
    EXPECT_EQ(t.cycle.CyclePhase(), 0);
    EXPECT_TRUE(entriesOf(t.dir.path()).isEmpty());
    EXPECT_EQ(t.wall.reads, 0);
}

// The interval is read at every reading step, and a negative one (typed, the
// field still focused) makes every reading due.
TEST(MeasurementCycle, IntervalReadAtEachReading) {
    CycleBench t;
    t.writeTo(t.path());
    t.start();
    t.window.setIntervalValue(120);
    t.run(100);
    EXPECT_FALSE(exists(t.path()));
    t.window.setIntervalText(QStringLiteral("-5"));
    t.run(5);
    EXPECT_TRUE(exists(t.path()));
    EXPECT_EQ(t.cycle.TickCount(), 0);
}

TEST(MeasurementCycle, AFailingWriteHidesItsReadingOnlyAndMeasuringGoesOn) {
    CycleBench t;
    t.bus.sensor().setTemperature(20.0);
    const std::string missing = t.path("missing/wx.txt");
    t.writeTo(missing);
    std::vector<int> failedAt;
    QObject::connect(&t.cycle, &MeasurementCycle::weatherFileFailed,
                     [&](const IoError&) { failedAt.push_back(t.ticks); });
    t.start();
    t.run(295);
    ASSERT_EQ(t.window.applicationTitle(), QStringLiteral(" 20.0°"));
    t.bus.sensor().setTemperature(21.5);  // converted at tick 297, read at 300

    // The reading whose file failed is not shown; the next cycle begins at
    // the next tick.
    t.run(5);
    ASSERT_EQ(failedAt, std::vector<int>{300});
    EXPECT_EQ(t.cells(), cellsOf(" 20.0"));
    EXPECT_EQ(t.window.applicationTitle(), QStringLiteral(" 20.0°"));
    EXPECT_EQ(t.cycle.CyclePhase(), 0);
    EXPECT_EQ(t.cycle.TickCount(), 300);
    EXPECT_TRUE(t.boxes.shown.empty()) << "the box waits until the tick has returned";

    processQueuedEvents();
    ASSERT_EQ(t.boxes.shown.size(), 1u);
    EXPECT_EQ(t.boxes.shown[0].caption, QStringLiteral(" 20.0°"));
    EXPECT_EQ(t.boxes.shown[0].text, QStringLiteral("File not found."));
    EXPECT_TRUE(t.boxes.shown[0].detail.contains(QString::fromStdString(missing)));

    // The readings in between are shown; the file, still overdue, is not
    // tried at each of them.
    t.port.clearSent();
    t.run(5);
    EXPECT_FALSE(t.port.sent().empty());
    EXPECT_EQ(t.cells(), cellsOf(" 21.5"));
    EXPECT_EQ(t.window.applicationTitle(), QStringLiteral(" 21.5°"));
    t.run(250);
    EXPECT_EQ(failedAt, std::vector<int>{300});
    EXPECT_EQ(t.cycle.TickCount(), 555);

    // The next attempt at the first reading 256 ticks or more after the
    // failed one; then the folder appears and the very next reading writes.
    t.run(5);
    EXPECT_EQ(failedAt, (std::vector<int>{300, 560}));
    processQueuedEvents();
    EXPECT_EQ(t.boxes.shown.size(), 2u);
    ASSERT_TRUE(QDir(t.dir.path()).mkdir(QStringLiteral("missing")));
    t.run(5);
    EXPECT_EQ(failedAt.size(), 2u);
    EXPECT_EQ(readFile(missing), reportWith("070"));
    EXPECT_EQ(t.cells(), cellsOf(" 21.5"));
    EXPECT_EQ(t.cycle.TickCount(), 0);
}

// Another path typed while the file fails is tried at once.
TEST(MeasurementCycle, ANewPathIsTriedAtTheNextReading) {
    CycleBench t;
    t.writeTo(t.path("missing/wx.txt"));
    int failures = 0;
    QObject::connect(&t.cycle, &MeasurementCycle::weatherFileFailed,
                     [&](const IoError&) { ++failures; });
    t.start();
    t.run(300);
    ASSERT_EQ(failures, 1);
    t.writeTo(t.path("wx.txt"));
    t.run(5);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(exists(t.path("wx.txt")));
    EXPECT_EQ(t.cycle.TickCount(), 0);
}

TEST(MeasurementCycle, OneWriteErrorBoxAtATime) {
    CycleBench t;
    t.writeTo(t.path("missing/wx.txt"));
    int failures = 0;
    QObject::connect(&t.cycle, &MeasurementCycle::weatherFileFailed,
                     [&](const IoError&) { ++failures; });
    t.start();
    t.run(300);
    ASSERT_EQ(failures, 1);

    // While the first box is open, its nested loop goes on ticking: two more
    // failures, no second box.
    t.boxes.whileOpen = [&] {
        for (int i = 0; i < 600; ++i) {
            t.tick();
            processQueuedEvents();
        }
    };
    processQueuedEvents();
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(t.boxes.shown.size(), 1u);
    EXPECT_EQ(t.boxes.mostOpenAtOnce, 1);
    EXPECT_FALSE(t.cycle.writeErrorBoxPending());

    // Once it is closed, the next failure brings a box again.
    t.run(256);
    EXPECT_EQ(failures, 4);
    processQueuedEvents();
    EXPECT_EQ(t.boxes.shown.size(), 2u);
}

// A reader polling the weather file while the cycle rewrites it finds a whole
// report every time.
TEST(MeasurementCycle, ReaderNeverSeesAPartialFile) {
    CycleBench t;
    t.writeTo(t.path());
    t.window.setIntervalText(QStringLiteral("0"));
    t.start();
    t.runCycle();
    ASSERT_TRUE(exists(t.path()));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> bad{0};
    std::string firstBad;
    std::thread reader([&] {
        const std::regex report(
            "[A-Z][a-z]{2} \\d{2} \\d{4} \\d{2}:\\d{2}\r\n"
            "\\.\\.\\./\\.\\.\\.g\\.\\.\\.t[-0-9]{3}\r\n");
        while (!done.load()) {
            const std::string contents = readFile(t.path());
            ++reads;
            if (!std::regex_match(contents, report) && bad++ == 0) firstBad = contents;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        t.bus.sensor().setTemperature(-30.0 + (i % 60));
        t.runCycle();
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0) << "first bad read: [" << firstBad << "]";
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(entriesOf(t.dir.path()), QStringList{QStringLiteral("wx.txt")});
}

}  // namespace
}  // namespace thermo

namespace thermo {
namespace {

using thermo::testing::CycleBench;

// The read slots after CONVERT T, as the cycle reads them.
TEST(ConversionSlots, EightSlotsSayBusyDoneOrDamaged) {
    struct Case {
        std::uint8_t echoes;
        ConversionStatus status;
    };
    const Case cases[] = {
        {0x00, ConversionStatus::Converting}, {0xFF, ConversionStatus::Done},
        {0xFE, ConversionStatus::Done},       {0x80, ConversionStatus::Done},
        {0xF0, ConversionStatus::Done},       {0x7F, ConversionStatus::Unclear},
        {0x01, ConversionStatus::Unclear},    {0xEF, ConversionStatus::Unclear},
        {0x08, ConversionStatus::Unclear},
    };
    for (const Case& c : cases) EXPECT_EQ(conversionStatusOf(c.echoes), c.status) << int(c.echoes);
}

// A restart between two readings: its block is refused with the reason,
// the marker is written again and the next cycle shows the temperature.
// A second restart is seen as well; the EEPROM is never written.
TEST(MeasurementCycle, ARestartIsRefusedAndTheNextCycleMeasures) {
    CycleBench t;
    t.bus.sensor().setTemperature(21.0);
    QStringList refused;
    QObject::connect(&t.cycle, &MeasurementCycle::readingRefused,
                     [&](const QString& reason) { refused << reason; });
    int restarts = 0;
    QObject::connect(&t.cycle, &MeasurementCycle::sensorRestarted, [&] { ++restarts; });
    t.start();
    t.runCycle();
    ASSERT_EQ(t.cells(), cellsOf(" 21.0"));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        t.run(2);  // CONVERT T sent
        t.bus.sensor().powerOn();
        t.runCycle();
        EXPECT_EQ(t.cells(), kNoReading);
        EXPECT_EQ(t.window.applicationTitle(), QStringLiteral(" 21.0°"));
        EXPECT_EQ(restarts, round);
        EXPECT_EQ(refused.back(),
                  QStringLiteral("the sensor restarted: it lost power during a conversion"));
        t.runCycle();
        EXPECT_EQ(t.cells(), cellsOf(" 21.0"));
    }
    t.bus.sensor().powerOn();
    EXPECT_EQ(t.bus.sensor().scratchpad()[kThByte], 0x4B) << "the EEPROM's TH, untouched";
}

// A sensor slower than the 600 ms the cycle waits: one refusal per step of
// the wait, each logged, then a reading every cycle at the sensor's pace.
TEST(MeasurementCycle, ASlowSensorIsWaitedFor) {
    CycleBench t;
    t.bus.sensor().setTemperature(-3.5);
    t.bus.sensor().setConversionTimeMs(1100);
    std::vector<std::uint32_t> waits;
    QObject::connect(&t.cycle, &MeasurementCycle::conversionWaitGrown,
                     [&](std::uint32_t ms) { waits.push_back(ms); });
    int shown = 0;
    QObject::connect(&t.cycle, &MeasurementCycle::readingAccepted,
                     [&](const ShownReading& r) { shown += r.rawSixteenths == -56; });
    t.start();
    for (int cycle = 0; cycle < 3; ++cycle) {
        t.runCycle();
        EXPECT_EQ(t.cells(), kNoReading) << cycle;
    }
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{800, 1000, 1200}));
    EXPECT_EQ(t.cycle.conversionWaitMs(), 1200u);
    const int ticksBefore = t.ticks;
    for (int cycle = 0; cycle < 10; ++cycle) t.runCycle();
    EXPECT_EQ(shown, 10);
    EXPECT_EQ(t.ticks - ticksBefore, 10 * 8) << "eight ticks a cycle: 1.2 s after CONVERT T";
    EXPECT_EQ(t.cells(), cellsOf(" -3.5"));

    // Measuring started again: the wait starts at 600 ms again.
    t.window.MStart1Click();
    t.start();
    EXPECT_EQ(t.cycle.conversionWaitMs(), 600u);
}

}  // namespace
}  // namespace thermo
