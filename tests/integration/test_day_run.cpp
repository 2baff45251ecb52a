// A whole day of measuring at full speed: 432,000 ticks of 200 ms on the
// manual clock over the in-process simulator, the temperature wandering, and
// faults (adapter, sensor, short, stuck line, bit errors) switched on and off
// at random from a fixed seed. What must hold all day:
//  - a report is written at the first good reading once each interval is
//    due, and every report on disk is whole and carries a temperature the
//    sensor measured (a conversion command lost to a fault leaves the one
//    before it in the sensor, so the last few temperatures count);
//  - nothing grows: the live heap blocks and bytes at the end are where they
//    were after the first hour, and so (outside the sanitizers, whose
//    quarantine holds freed memory) is the resident size.
// The sanitizer build of this test is what finds leaks.

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <new>
#include <random>

#include "tests/integration/fault_fixture.h"

namespace {

std::atomic<long> liveBlocks{0};
std::atomic<long> liveBytes{0};

}  // namespace

// Counts the blocks the program holds and their bytes; the sized forms go
// through these too.
void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ++liveBlocks;
    liveBytes += static_cast<long>(::malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    --liveBlocks;
    liveBytes -= static_cast<long>(::malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace thermo::integration {
namespace {

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

TEST(DayRun, ReportsEveryIntervalAlwaysWholeAndNothingGrows) {
    constexpr int kTicksPerDay = 24 * 60 * 60 * 5;
    constexpr int kInterval = 300;  // one minute
    SimulatedStation s;
    std::mt19937 random(20240601);
    const std::string file = s.path();
    s.station.window.setOutputPath(QString::fromStdString(file));
    s.station.window.setIntervalValue(1);
    double celsius = 15.0;
    s.bus.sensor().setTemperature(celsius);
    std::deque<double> recent{celsius};
    const auto measured = [&](auto&& matches) {
        return std::any_of(recent.begin(), recent.end(), matches);
    };
    s.station.ports.SelectPort(1);
    ASSERT_TRUE(s.station.measuring());

    BusFaults& faults = s.bus.faults();
    int faultLeft = 0;  // ticks until the fault state changes
    bool faulty = false;
    int sinceReport = 0;
    int reports = 0, overdueReadings = 0, wrongReports = 0, wrongReadings = 0;
    std::string lastReport;
    long blocksAfterAnHour = 0, bytesAfterAnHour = 0, residentAfterAnHour = 0;

    for (int tick = 1; tick <= kTicksPerDay; ++tick) {
        const MeasurementCycle& cycle = s.station.cycle;
        // Faults come and go at random moments, a few seconds to minutes
        // each; the sensor is pulled and returned only between cycles (a
        // sensor back mid-cycle reads its power-on 85 degC).
        if (--faultLeft <= 0) {
            faulty = !faulty && random() % 3 == 0;
            faults = {};
            if (s.bus.sensorRemoved() && cycle.CyclePhase() == 0) s.bus.returnSensor();
            if (faulty) {
                switch (random() % 5) {
                    case 0:
                        faults.noAdapter = true;
                        break;
                    case 1:
                        faults.shorted = true;
                        break;
                    case 2:
                        faults.stuckHigh = true;
                        break;
                    case 3:
                        faults.bitErrorRate = 0.001;
                        break;
                    case 4:
                        if (cycle.CyclePhase() == 0) s.bus.removeSensor();
                        break;
                }
            }
            faultLeft = 5 + static_cast<int>(random() % (faulty ? 600 : 3000));
        }
        // The weather changes between cycles, a sixteenth at a time.
        if (cycle.CyclePhase() == 0 && random() % 50 == 0) {
            celsius = std::clamp(celsius + ((random() % 2) ? 0.0625 : -0.0625), -55.0, 125.0);
            s.bus.sensor().setTemperature(celsius);
            recent.push_front(celsius);
            if (recent.size() > 8) recent.pop_back();
        }
        const bool readingStep = cycle.CyclePhase() == 4;
        s.tick();
        s.port.clearSent();  // the simulated port's own record of the bytes sent
        ++sinceReport;

        const std::string report = readFile(file);
        if (report != lastReport) {
            ++reports;
            std::string field;
            if (!completeReport(report, &field) ||
                !measured([&](double c) { return field == fahrenheitFieldFor(c); }))
                ++wrongReports;
            lastReport = report;
            sinceReport = 0;
        }
        // A good reading shown once the interval was due must have written.
        const bool shown =
            readingStep && cycle.CyclePhase() == 0 && s.station.cells() != kNoReading;
        if (shown && !measured([&](double c) { return s.station.cells() == shownFor(c); }))
            ++wrongReadings;
        if (shown && sinceReport >= kInterval) ++overdueReadings;

        if (tick == 5 * 60 * 60) {
            QCoreApplication::processEvents();
            blocksAfterAnHour = liveBlocks.load();
            bytesAfterAnHour = liveBytes.load();
            residentAfterAnHour = residentKiB();
        }
    }
    QCoreApplication::processEvents();

    EXPECT_EQ(wrongReports, 0);
    EXPECT_EQ(wrongReadings, 0);
    EXPECT_EQ(overdueReadings, 0);
    // Faults took part of the day, but most intervals saw a good reading.
    EXPECT_GT(reports, 24 * 60 / 2);
    EXPECT_LE(reports, 24 * 60);
    EXPECT_TRUE(s.station.boxes.shown.empty());
    EXPECT_LE(liveBlocks.load() - blocksAfterAnHour, 100)
        << "live heap blocks after an hour " << blocksAfterAnHour << ", at the end "
        << liveBlocks.load();
    EXPECT_LE(liveBytes.load() - bytesAfterAnHour, 64 * 1024)
        << "live heap bytes after an hour " << bytesAfterAnHour << ", at the end "
        << liveBytes.load();
    if (!underSanitizer()) {
        EXPECT_LE(residentKiB() - residentAfterAnHour, 2048)
            << "resident KiB after an hour " << residentAfterAnHour << ", at the end "
            << residentKiB();
    }
}

// A day of echoes damaged at random, at 1, 5 and 10 % of all echoes (the bit
// the bus master samples flipped), the sensor at 21.06 degC: at these rates
// CRC-8 lets dozens of damaged scratchpads through. Not one value more than
// 0.1 degC away may be shown or written; how many readings get through at
// each rate is printed.
TEST(DayRun, DamagedEchoesNeverShowOrWriteAWrongTemperature) {
    constexpr int kTicksPerDay = 24 * 60 * 60 * 5;
    constexpr double kCelsius = 21.06;
    for (const double rate : {0.01, 0.05, 0.10}) {
        SCOPED_TRACE(rate);
        SimulatedStation s;
        const std::string file = s.path();
        s.station.window.setOutputPath(QString::fromStdString(file));
        s.station.window.setIntervalValue(1);
        s.bus.sensor().setTemperature(kCelsius);
        s.station.ports.SelectPort(1);
        ASSERT_TRUE(s.station.measuring());
        s.bus.faults().bitErrorRate = rate;

        int accepted = 0, refused = 0, wrongShown = 0, reports = 0, wrongReports = 0;
        QString firstWrong;
        QObject::connect(
            &s.station.cycle, &MeasurementCycle::readingAccepted, [&](const ShownReading& reading) {
                const std::int16_t raw = reading.rawSixteenths;
                ++accepted;
                const Reading r = decodeTemperature(static_cast<std::uint8_t>(raw & 0xFF),
                                                    static_cast<std::uint8_t>((raw >> 8) & 0xFF));
                const double shown = (r.negative ? -1 : 1) * r.tenths / 10.0;
                if (std::abs(shown - kCelsius) > 0.1 + 1e-9) {
                    if (firstWrong.isEmpty()) firstWrong = windowText(r);
                    ++wrongShown;
                }
            });
        QObject::connect(&s.station.cycle, &MeasurementCycle::readingRefused,
                         [&](const QString&) { ++refused; });
        std::string lastReport;
        for (int tick = 1; tick <= kTicksPerDay; ++tick) {
            s.tick();
            // Between two reports the file is looked at only when one may
            // have been written.
            if (s.station.cycle.TickCount() != 0) continue;
            const std::string report = readFile(file);
            if (report == lastReport) continue;
            ++reports;
            std::string field;
            if (!completeReport(report, &field) || field != fahrenheitFieldFor(kCelsius))
                ++wrongReports;
            lastReport = report;
        }
        EXPECT_EQ(wrongShown, 0) << "first: " << firstWrong.toStdString();
        EXPECT_EQ(wrongReports, 0);
        EXPECT_EQ(s.station.cells() == kNoReading || s.station.cells() == shownFor(kCelsius), true);
        EXPECT_GT(refused, 0);
        std::printf("    %4.1f %% of echoes damaged: %d of %d readings shown, %d reports\n",
                    rate * 100, accepted, accepted + refused, reports);
    }
}

}  // namespace
}  // namespace thermo::integration
