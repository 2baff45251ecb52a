// The acceptance rules at their edges, seen as the user sees them: the cells,
// the title, the weather file and the tick count after each cycle, for
// scratchpads handed to the cycle byte for byte; then the sensors that
// produce the power-on value on the in-process simulator.

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

#include "link/crc8.h"
#include "link/identify.h"
#include "measure/measurement_cycle.h"
#include "measure/reading_acceptance.h"
#include "tests/link/scratchpads.h"
#include "tests/link/scripted_port.h"
#include "tests/measure/measure_fixture.h"

namespace thermo {
namespace {

using thermo::testing::CycleBench;
using thermo::testing::filled;
using thermo::testing::padOf;
using thermo::testing::readFile;
using thermo::testing::ScriptedEcho;
using thermo::testing::ScriptedPort;

const QString kNoReadingCells = QStringLiteral("--.-");

Scratchpad padAt(double celsius) { return padOf(static_cast<int>(celsius * 16)); }
Scratchpad badCrc(double celsius) {
    Scratchpad pad = padAt(celsius);
    pad[8] ^= 0x01;
    return pad;
}

// A bus with one sensor that answers every reset and hands out the given
// scratchpads, one per cycle: every READ SCRATCHPAD of a cycle gets it (the
// same conversion read again), or, from the second read on, the ones in
// `again` in turn (a block damaged on one read only). None: no presence pulse
// that cycle. What is written to it is ignored, as some clones do: the
// cycle's marker never holds, and the confirmation rules alone judge.
class ScratchpadBus {
  public:
    std::deque<std::optional<Scratchpad>> pads;
    std::deque<std::vector<Scratchpad>> again;  // per cycle, for the re-reads

    ScriptedEcho echo(std::uint8_t sent, std::int32_t baud) {
        if (baud != OneWireLink::kSlotBaud) {
            slot_ = 0;
            command_ = 0;
            present_ = !pads.empty() && pads.front().has_value();
            return {static_cast<std::uint8_t>(present_ ? 0xE0 : 0xF0)};
        }
        const int slot = slot_++;
        const bool one = sent == 0xFF;
        if (slot >= 8 && slot < 16 && one) command_ |= static_cast<std::uint8_t>(1u << (slot - 8));
        if (slot == 15 && command_ == function_command::kReadScratchpad && present_) {
            current_ = *pads.front();
            const std::size_t n = reads_++;
            if (n >= 1 && !again.empty() && n - 1 < again.front().size())
                current_ = again.front()[n - 1];
        }
        if (slot >= 16 && slot < 16 + 72 && command_ == function_command::kReadScratchpad &&
            present_) {
            const int bit = slot - 16;
            const bool level = one && ((current_[bit / 8] >> (bit % 8)) & 1) != 0;
            return {static_cast<std::uint8_t>(level ? 0xFF : 0x00)};
        }
        return {sent};
    }
    // The cycle's reading step begins: its reads are counted from here.
    void readingStep() { reads_ = 0; }
    void endCycle() {
        if (!pads.empty()) pads.pop_front();
        if (!again.empty()) again.pop_front();
        reads_ = 0;
    }

  private:
    int slot_ = 0;
    std::uint8_t command_ = 0;
    bool present_ = false;
    std::size_t reads_ = 0;
    Scratchpad current_{};
};

struct ScriptedCycle {
    ManualTickClock clock{1000};
    ScratchpadBus scratchpads;
    ScriptedPort port{clock, [this](std::uint8_t sent, std::int32_t baud) {
                          return scratchpads.echo(sent, baud);
                      }};
    ThermometerState state;
    OneWireLink link{port, clock};
    WindowState window{state};
    thermo::testing::ScriptedWallClock wall;
    WeatherFile weatherFile{window, wall};
    thermo::testing::RecordingBoxes boxes;
    MeasurementCycle cycle{window, state, link, weatherFile, boxes};
    QTemporaryDir dir;
    std::vector<std::int16_t> accepted;
    QStringList refused;

    ScriptedCycle() {
        port.OpenCOM("COM1");
        window.setIntervalText(QStringLiteral("0"));  // a file due at every reading
        window.setOutputPath(dir.filePath(QStringLiteral("wx.txt")));
        QObject::connect(&cycle, &MeasurementCycle::readingAccepted,
                         [this](const ShownReading& r) { accepted.push_back(r.rawSixteenths); });
        QObject::connect(&cycle, &MeasurementCycle::readingRefused,
                         [this](const QString& reason) { refused << reason; });
        window.MStart1Click();
    }
    std::string file() const {
        return readFile(dir.filePath(QStringLiteral("wx.txt")).toStdString());
    }
    // One whole cycle: to the reading step, or to a reset without presence.
    void runCycle() {
        do {
            clock.advance(200);
            if (cycle.CyclePhase() == 4) scratchpads.readingStep();
            cycle.Timer1Timer();
        } while (cycle.CyclePhase() != 0);
        scratchpads.endCycle();
    }
};

struct Step {
    std::optional<Scratchpad> pad;    // none: the sensor does not answer the reset
    const char* shown;                // the five cells, or nullptr for no reading
    const char* field = nullptr;      // the weather file's temperature when shown
    std::vector<Scratchpad> again{};  // what the re-reads of this cycle give, when not `pad`
};

struct Case {
    const char* what;
    std::vector<Step> steps;
};

TEST(ReadingRules, EachRuleAtItsEdge) {
    const std::optional<Scratchpad> absent;
    std::vector<Case> cases = {
        {"85.0 first after start, then the sensor's first conversion",
         {{padAt(85.0), nullptr}, {padAt(21.0), " 21.0", "069"}}},
        // Without a marker nothing tells a sensor at 85 degC from one that
        // keeps restarting.
        {"85.0 first after start, for 10 s, no marker",
         {{padAt(85.0), nullptr},
          {padAt(85.0), nullptr},
          {padAt(85.0), nullptr},
          {padAt(85.0), nullptr},
          {padAt(85.0), nullptr},
          {padAt(85.0), nullptr},
          {padAt(85.0), nullptr},
          {padAt(85.0), nullptr},
          {padAt(85.0), nullptr},
          {padAt(85.0), nullptr}}},
        {"85.0 after a good 84.0", {{padAt(84.0), " 84.0", "183"}, {padAt(85.0), " 85.0", "185"}}},
        {"85.0 after a good 83.0: 2 degC", {{padAt(83.0), " 83.0"}, {padAt(85.0), " 85.0"}}},
        // Once the sensor has sent another temperature, 85.0 needs readings
        // around it.
        {"85.0 after a good 20.0, then again 85.0",
         {{padAt(20.0), " 20.0"},
          {padAt(85.0), nullptr},
          {padAt(85.0), nullptr},
          {padAt(85.0), nullptr},
          {padAt(84.9375), " 84.9"},
          {padAt(85.0), " 85.0", "185"}}},
        {"85.0 after a good 84.0 and a cycle without the sensor",
         {{padAt(84.0), " 84.0"}, {absent, nullptr}, {padAt(85.0), " 85.0", "185"}}},
        {"a jump of 2.0 degC", {{padAt(20.0), " 20.0"}, {padAt(22.0), " 22.0", "071"}}},
        // The re-reads of the tick find nothing; the next cycle confirms.
        {"a jump of 2.0625 degC, confirmed",
         {{padAt(20.0), " 20.0"},
          {padAt(22.0625), nullptr, nullptr, {filled(0xFF)}},
          {padAt(22.0625), " 22.0"}}},
        {"a jump confirmed by a second read of its conversion",
         {{padAt(20.0), " 20.0"}, {padAt(30.0), " 30.0", "086"}}},
        {"a jump the second read disagrees with",
         {{padAt(20.0), " 20.0"}, {padAt(30.0), nullptr, nullptr, {padAt(20.0)}}}},
        {"a damaged block, read again",
         {{padAt(20.0), " 20.0"},
          {badCrc(20.0), " 20.0", "068", {padAt(20.0)}},
          {badCrc(20.5), " 20.5", "068", {padAt(20.5), padAt(20.5)}}}},
        {"a damaged block, read twice more",
         {{padAt(20.0), " 20.0"}, {badCrc(20.0), " 20.0", "068", {badCrc(20.0), padAt(20.0)}}}},
        {"a jump of 2.1 degC, confirmed within 0.5 degC",
         {{padAt(20.0), " 20.0"},
          {padAt(22.125), nullptr, nullptr, {filled(0xFF)}},
          {padAt(22.625), " 22.6", "072"}}},
        {"a jump of 2.1 degC, the next 0.6 degC away",
         {{padAt(20.0), " 20.0"},
          {padAt(22.125), nullptr, nullptr, {filled(0xFF)}},
          {padAt(22.75), nullptr, nullptr, {filled(0xFF)}},
          {padAt(22.75), " 22.7"}}},
        {"a single wild reading never shows",
         {{padAt(21.0), " 21.0"},
          {padAt(31.0), nullptr, nullptr, {padAt(21.0)}},
          {padAt(21.0625), " 21.0", "069"}}},
        {"-55.0 degC", {{padAt(-55.0), "-55.0", "-67"}}},
        {"+125.0 degC", {{padAt(125.0), "125.0", "257"}}},
        {"+125.0625 degC", {{padOf(2001), nullptr}}},
        {"+125.1 degC", {{padOf(2002), nullptr}}},
        {"-55.0625 degC", {{padOf(-881), nullptr}}},
        {"configuration with bit 7 set", {{padOf(336, 0xFF), nullptr}}},
        {"configuration with bit 0 clear", {{padOf(336, 0x7E), nullptr}}},
        {"configuration of 9 bits", {{padOf(336, 0x1F), " 21.0"}}},
        {"all 0xFF", {{filled(0xFF), nullptr}}},
        {"all 0x00", {{filled(0x00), nullptr}}},
        {"CRC-8 wrong", {{badCrc(21.0), nullptr}}},
        // After a damaged block a CRC match may be chance: one step of the
        // sensor, 1/16 degC, is all a reading may move unconfirmed.
        {"damaged blocks, then a step of 1/16 degC",
         {{padAt(20.0), " 20.0"}, {badCrc(20.0), nullptr}, {padAt(20.0625), " 20.0"}}},
        {"damaged blocks, then 1/8 degC, confirmed",
         {{padAt(20.0), " 20.0"},
          {badCrc(20.0), nullptr},
          {padAt(20.125), nullptr, nullptr, {filled(0xFF)}},
          {padAt(20.125), " 20.1"}}},
        {"damaged blocks, then 1/8 degC, not confirmed",
         {{padAt(20.0), " 20.0"},
          {badCrc(20.0), nullptr},
          {padAt(20.125), nullptr, nullptr, {filled(0xFF)}},
          {padAt(20.25), nullptr, nullptr, {filled(0xFF)}},
          {padAt(20.25), " 20.2"}}},
        {"damaged blocks and no reading shown before",
         {{badCrc(20.0), nullptr},
          {padAt(20.0), nullptr, nullptr, {filled(0xFF)}},
          {padAt(20.0), " 20.0", "068"}}},
        {"a shorted bus is no sign of damage",
         {{padAt(20.0), " 20.0"}, {filled(0x00), nullptr}, {padAt(20.5), " 20.5"}}},
    };
    // A cycle without the sensor is one tick: the reading at 10 s exactly
    // comes after 45 of them, the one past 10 s after 46.
    for (const int absentCycles : {45, 46}) {
        Case c{absentCycles == 45 ? "a jump 10 s after the last reading"
                                  : "a jump more than 10 s after the last reading",
               {{padAt(20.0), " 20.0"}}};
        c.steps.insert(c.steps.end(), static_cast<std::size_t>(absentCycles),
                       Step{absent, nullptr});
        if (absentCycles == 45)
            c.steps.insert(c.steps.end(), {{padAt(30.0), nullptr, nullptr, {filled(0xFF)}},
                                           {padAt(30.0), " 30.0"}});
        else
            c.steps.push_back({padAt(30.0), " 30.0", "086"});
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedCycle t;
        for (const Step& step : c.steps) {
            t.scratchpads.pads.push_back(step.pad);
            t.scratchpads.again.push_back(step.again);
        }
        QString title = QStringLiteral("DS18B20");
        std::string file;
        int cycle = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(++cycle);
            const std::size_t acceptedBefore = t.accepted.size();
            const qsizetype refusedBefore = t.refused.size();
            const std::int32_t tickBefore = t.cycle.TickCount();
            t.runCycle();
            if (step.shown) {
                title = QString::fromLatin1(step.shown) + QStringLiteral("°");
                EXPECT_EQ(t.window.cellsText(), QString::fromLatin1(step.shown));
                EXPECT_EQ(t.accepted.size(), acceptedBefore + 1);
                EXPECT_EQ(t.refused.size(), refusedBefore);
                EXPECT_EQ(t.cycle.TickCount(), 0);
                file = t.file();
                if (step.field) {
                    EXPECT_EQ(file, std::string("Mar 09 2005 09:05\r\n.../...g...t") + step.field +
                                        "\r\n");
                }
            } else {
                EXPECT_EQ(t.window.cellsText(), kNoReadingCells);
                EXPECT_EQ(t.accepted.size(), acceptedBefore);
                // Only a scratchpad that was read is reported refused.
                EXPECT_EQ(t.refused.size(), refusedBefore + (step.pad ? 1 : 0));
                EXPECT_EQ(t.cycle.TickCount(), tickBefore + (step.pad ? 5 : 1))
                    << "not reset: the file stays due";
                EXPECT_EQ(t.file(), file) << "no file written";
            }
            EXPECT_EQ(t.window.applicationTitle(), title);
        }
    }
}

TEST(ReadingRules, RefusalsSayWhichRule) {
    struct RefusalCase {
        std::vector<Scratchpad> pads;
        const char* reason;
        std::vector<Scratchpad> lastAgain{};  // the re-reads of the last cycle
    };
    const RefusalCase cases[] = {
        {{badCrc(21.0)}, "scratchpad CRC-8 does not match"},
        {{filled(0xFF)}, "scratchpad all 0xFF: no sensor answering"},
        {{filled(0x00)}, "scratchpad all 0x00: data line shorted"},
        {{padOf(336, 0xFF)}, "configuration byte 0xFF is not a DS18B20's"},
        {{padOf(2002)}, "125.1250 °C is outside the sensor's range of -55 to +125 °C"},
        {{padAt(85.0)}, "85.0 °C power-on value held back until confirmed"},
        {{padAt(20.0), padAt(30.0)},
         "30.0000 °C held back until confirmed: a jump from 20.0000 °C",
         {filled(0xFF)}},
        {{badCrc(20.0), padAt(20.0)},
         "20.0000 °C held back until confirmed: scratchpads were damaged in the last 10 s",
         {filled(0xFF)}},
        {{padAt(20.0), padAt(30.0)},
         "two reads of one conversion disagree: 20.0000 °C and 30.0000 °C",
         {padAt(20.0)}},
    };
    for (const RefusalCase& c : cases) {
        ScriptedCycle t;
        for (const Scratchpad& pad : c.pads) {
            t.scratchpads.pads.push_back(pad);
            t.scratchpads.again.push_back({});
        }
        t.scratchpads.again.back() = c.lastAgain;
        for (std::size_t i = 0; i < c.pads.size(); ++i) t.runCycle();
        ASSERT_FALSE(t.refused.isEmpty());
        EXPECT_EQ(t.refused.back(), QString::fromUtf8(c.reason));
    }
}

TEST(ReadingRules, AcceptedReadingsReportTheirRawValue) {
    ScriptedCycle t;
    for (int raw : {336, 337, -162}) t.scratchpads.pads.push_back(padOf(raw));
    t.scratchpads.pads.push_back(padOf(-162));
    for (int i = 0; i < 4; ++i) t.runCycle();
    // The jump to -162 is confirmed by a second read of its conversion.
    EXPECT_EQ(t.accepted, (std::vector<std::int16_t>{336, 337, -162, -162}));
}

// What is seen before Start counts for nothing after it.
TEST(ReadingRules, StartingAgainForgetsTheReadingsBefore) {
    ScriptedCycle t;
    t.scratchpads.pads = {padAt(84.0), padAt(85.0)};
    t.runCycle();
    ASSERT_EQ(t.window.cellsText(), QStringLiteral(" 84.0"));
    t.window.MStart1Click();  // off
    t.window.MStart1Click();  // on again
    t.runCycle();
    EXPECT_EQ(t.window.cellsText(), kNoReadingCells) << "85.0 first after a start";
}

// The in-process simulator, one sensor at a time: what is shown and written
// each cycle of an hour, with the sensor converting in its data sheet's
// 750 ms (read 600 ms after CONVERT T) or in 500 ms, and losing its supply at
// random moments of its conversions.
struct PowerCase {
    const char* what;
    std::uint32_t conversionMs;
    double brownouts;
    double celsius;
};

TEST(ReadingRules, ThePowerOnValueIsNeverShownForATemperature) {
    const PowerCase cases[] = {
        {"750 ms conversion", 750, 0.0, 21.06},
        {"750 ms conversion, brownouts", 750, 0.2, 21.06},
        {"500 ms conversion, brownouts", 500, 0.2, 21.06},
        {"750 ms conversion, frequent brownouts after the first minute", 750, 0.5, 21.06},
        {"750 ms conversion, brownouts, at 85 degC", 750, 0.2, 85.0},
    };
    constexpr int kCycles = 1800;  // half an hour
    for (const PowerCase& c : cases) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(seed);
            CycleBench t;
            t.bus.reseed(seed);
            t.bus.sensor().setTemperature(c.celsius);
            t.bus.sensor().setConversionTimeMs(c.conversionMs);
            const bool late = c.brownouts > 0.3;
            t.bus.sensor().setBrownoutRate(late ? 0.0 : c.brownouts);
            t.writeTo(t.path());
            t.window.setIntervalValue(1);
            const QString expected = windowText(decodeTemperature(
                static_cast<std::uint8_t>(static_cast<int>(std::lround(c.celsius * 16)) & 0xFF),
                static_cast<std::uint8_t>(static_cast<int>(std::lround(c.celsius * 16)) >> 8)));
            int shown = 0, wrong = 0, reports = 0, wrongReports = 0;
            std::string lastReport;
            t.start();
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                if (cycle == 60) t.bus.sensor().setBrownoutRate(c.brownouts);
                t.runCycle();
                const QString cells = t.window.cellsText();
                if (cells != kNoReadingCells) {
                    ++shown;
                    if (cells != expected) ++wrong;
                }
                const std::string report = readFile(t.path());
                if (report != lastReport) {
                    ++reports;
                    if (report.find(c.celsius == 85.0 ? "t185" : "t069") == std::string::npos)
                        ++wrongReports;
                    lastReport = report;
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(wrongReports, 0);
            EXPECT_GT(shown, 0);
            EXPECT_GT(reports, 0);
            std::printf("    %s: %d of %d readings shown\n", c.what, shown, kCycles);
        }
    }
}

}  // namespace
}  // namespace thermo
