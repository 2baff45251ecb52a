// Accelerated days (432,000 ticks of 200 ms on the manual clock) of the
// faults that put a wrong temperature on the air: echoes damaged on a noisy
// line, a supply that collapses at every conversion, sensors slower than the
// cycle's wait. Nothing wrong may be shown or written, and the share of
// seconds that bring a reading is printed (and must reach what a user
// expects).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "tests/integration/fault_fixture.h"

namespace thermo::integration {
namespace {

// A whole day; an eighth of one under the sanitizers, whose checks are what
// that build is for and which run the simulator some ten times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kTicksPerDay = 24 * 60 * 60 * 5 / 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kTicksPerDay = 24 * 60 * 60 * 5 / 8;
#else
constexpr int kTicksPerDay = 24 * 60 * 60 * 5;
#endif
#else
constexpr int kTicksPerDay = 24 * 60 * 60 * 5;
#endif
constexpr std::int16_t kPowerOnRaw = 0x0550;

// A station over the simulator with its weather file written every minute,
// the shown readings and the file's fields checked against what the sensor
// may have measured.
struct TrustDay {
    SimulatedStation s;
    std::string file = s.path();
    std::string lastReport;
    int shown = 0, wrongShown = 0, reports = 0, wrongReports = 0, powerOnShown = 0;
    int restarts = 0;
    int firstRestartTick = -1;
    int tick = 0;
    std::int16_t low = 0, high = 0;  // what the sensor measures, in 1/16 degC

    TrustDay(std::int16_t lowRaw, std::int16_t highRaw) : low(lowRaw), high(highRaw) {
        s.station.window.setOutputPath(QString::fromStdString(file));
        s.station.window.setIntervalValue(1);
        s.bus.sensor().setTemperature(lowRaw / 16.0);
        QObject::connect(&s.station.cycle, &MeasurementCycle::readingAccepted,
                         [this](const ShownReading& reading) {
                             const std::int16_t raw = reading.rawSixteenths;
                             ++shown;
                             if (raw == kPowerOnRaw && (low > kPowerOnRaw || high < kPowerOnRaw))
                                 ++powerOnShown;
                             if (raw < low || raw > high) ++wrongShown;
                         });
        QObject::connect(&s.station.cycle, &MeasurementCycle::sensorRestarted, [this] {
            if (restarts++ == 0) firstRestartTick = tick;
        });
    }
    void start() {
        s.station.ports.SelectPort(1);
        ASSERT_TRUE(s.station.measuring());
    }
    void tickOnce() {
        ++tick;
        s.tick();
        if (s.station.cycle.TickCount() != 0) return;
        const std::string report = readFile(file);
        if (report == lastReport) return;
        ++reports;
        std::string field;
        bool right = false;
        if (completeReport(report, &field))
            for (int raw = low; raw <= high; ++raw)
                right = right || field == fahrenheitFieldFor(raw / 16.0);
        if (!right) ++wrongReports;
        lastReport = report;
    }
    double share() const { return double(shown) / (tick / 5.0); }
};

// Echoes damaged on a noisy line at 1, 2, 5 and 10 %: replaced by random
// bytes, and (harder) with the bit the bus master samples always flipped; the
// sensor wandering by one step either way around 21.06 degC.
TEST(TrustDay, NoisyLineReadingsNearlyEverySecond) {
    constexpr std::int16_t kBase = 337;
    struct Case {
        double rate;
        bool flipped;  // else replaced by a random byte
        double atLeast;
    };
    const Case cases[] = {{0.01, false, 0.95}, {0.02, false, 0.85}, {0.05, false, 0.0},
                          {0.10, false, 0.0},  {0.01, true, 0.0},   {0.02, true, 0.0}};
    std::printf("    damaged echoes | seconds with a reading | wrong shown | wrong written\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.flipped);
        TrustDay day(kBase - 1, kBase + 1);
        std::mt19937 random(7);
        day.start();
        (c.flipped ? day.s.bus.faults().bitErrorRate : day.s.bus.faults().echoNoiseRate) = c.rate;
        for (int t = 0; t < kTicksPerDay; ++t) {
            if (day.s.station.cycle.CyclePhase() == 0)
                day.s.bus.sensor().setTemperature((kBase + int(random() % 3) - 1) / 16.0);
            day.tickOnce();
        }
        std::printf("    %4.0f %% %-8s | %20.1f %% | %11d | %13d\n", c.rate * 100,
                    c.flipped ? "flipped" : "random", day.share() * 100, day.wrongShown,
                    day.wrongReports);
        EXPECT_EQ(day.wrongShown, 0);
        EXPECT_EQ(day.wrongReports, 0);
        EXPECT_GE(day.share(), c.atLeast);
        if (c.atLeast > 0) {
            EXPECT_GT(day.reports, kTicksPerDay / 300 - 10);
        }
    }
}

// A supply that collapses at every conversion, and sensors slower than the
// cycle's 600 ms: never 85.0 degC; the restart is told within 10 s; a slow
// sensor reads at its own pace.
TEST(TrustDay, BrownOutsAndSlowSensorsNeverShowThePowerOnValue) {
    struct Case {
        const char* what;
        bool collapse;
        std::uint32_t conversionMs;
        double atLeast;  // seconds with a reading
    };
    const Case cases[] = {
        {"supply collapses at every conversion", true, 500, 0.0},
        {"conversion of 1.1 s", false, 1100, 0.55},
        {"conversion of 1.5 s", false, 1500, 0.45},
    };
    std::printf("    fault | seconds with a reading | 85.0 shown | first restart told\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrustDay day(320, 320);
        day.s.bus.sensor().setConversionTimeMs(c.conversionMs);
        if (c.collapse) day.s.bus.sensor().setSupplyCollapse(true);
        day.start();
        for (int t = 0; t < kTicksPerDay; ++t) day.tickOnce();
        std::printf(
            "    %s | %.1f %% | %d | %s\n", c.what, day.share() * 100, day.powerOnShown,
            day.firstRestartTick < 0
                ? "none"
                : QStringLiteral("after %1 s").arg(day.firstRestartTick / 5.0).toUtf8().data());
        EXPECT_EQ(day.powerOnShown, 0);
        EXPECT_EQ(day.wrongShown, 0);
        EXPECT_EQ(day.wrongReports, 0);
        EXPECT_GE(day.share(), c.atLeast);
        if (c.collapse) {
            EXPECT_EQ(day.shown, 0);
            EXPECT_GE(day.firstRestartTick, 0);
            EXPECT_LE(day.firstRestartTick, 50);
        } else {
            EXPECT_EQ(day.restarts, 0);
        }
    }
}

// A sensor really at 85.0 degC: its marker proves the value a temperature,
// at start and after a short loss of the sensor (1.5 s off the bus, back in
// its power-on state), each at any moment of the cycle.
TEST(TrustDay, ARealEightyFiveShowsWithinThreeSeconds) {
    int slowestStart = 0, slowestReturn = 0;
    for (int offset = 0; offset < 10; ++offset) {
        SCOPED_TRACE(offset);
        TrustDay day(kPowerOnRaw, kPowerOnRaw);
        day.s.bus.sensor().setTemperature(85.0);
        day.start();
        int firstShown = -1;
        while (day.tick < 15 * 5 && firstShown < 0) {
            day.tickOnce();
            if (day.shown > 0) firstShown = day.tick;
        }
        EXPECT_GE(firstShown, 0);
        EXPECT_LE(firstShown, 3 * 5);

        day.s.run(offset);
        day.s.bus.removeSensor();
        day.s.run(7);  // 1.4 s
        day.s.bus.returnSensor();
        const int back = day.shown;
        day.s.run(1);  // 1.6 s away in all
        int ticks = 0;
        while (day.shown == back && ticks < 50) {
            day.tickOnce();
            ++ticks;
        }
        EXPECT_LE(ticks, 3 * 5) << "after the sensor came back";
        EXPECT_EQ(day.s.station.cells(), QStringLiteral(" 85.0"));
        slowestStart = std::max(slowestStart, firstShown);
        slowestReturn = std::max(slowestReturn, ticks);
    }
    std::printf("    85.0 degC shown %.1f s after start, %.1f s after the sensor's return\n",
                slowestStart / 5.0, slowestReturn / 5.0);
}

}  // namespace
}  // namespace thermo::integration
