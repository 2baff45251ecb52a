// Faults on the adapter and the bus, tick by tick over the in-process
// simulator: whatever happens, the screen and the weather file never carry a
// temperature the sensor did not measure, a fault shows as the no-reading
// cells with the last reading kept in the title, the last report stays on disk
// untouched, and readings (and the overdue report) come back by themselves
// when the fault ends.

#include <gtest/gtest.h>

#include <functional>

#include "tests/integration/fault_fixture.h"
#include "tests/support/forwarding_port.h"

namespace thermo::integration {
namespace {

struct BusFault {
    const char* name;
    std::function<void(AdapterBus&, bool on)> set;
    // Whether the cells must show the no-reading pattern while it lasts.
    bool noReadings;
    // Reports written during three intervals of it.
    int reportsDuring = 0;
    // Faults of the serial link rather than the bus.
    std::function<void(SimulatedPort&, bool on)> setPort = nullptr;
};

const BusFault kFaults[] = {
    {"adapter unplugged (no echo)", [](AdapterBus& b, bool on) { b.faults().noAdapter = on; },
     true},
    {"sensor removed",
     [](AdapterBus& b, bool on) {
         if (on)
             b.removeSensor();
         else
             b.returnSensor();
     },
     true},
    {"bus shorted (echo 0x00)", [](AdapterBus& b, bool on) { b.faults().shorted = on; }, true},
    {"data line stuck high", [](AdapterBus& b, bool on) { b.faults().stuckHigh = on; }, true},
    {"bit errors, 1 in 1000 slots",
     [](AdapterBus& b, bool on) { b.faults().bitErrorRate = on ? 0.001 : 0.0; }, false, 3},
    {"bit errors, 1 in 20 slots",
     [](AdapterBus& b, bool on) { b.faults().bitErrorRate = on ? 0.05 : 0.0; }, false},
    // A network or Bluetooth link whose round trip wanders from burst to
    // burst, now and then past the deadline: late echoes must never be read
    // as a later byte's. A cycle takes 15 bursts, so the late one hits
    // another byte every cycle, and some cycles not at all.
    {"echo latency changing between bursts, some 60 ms late", [](AdapterBus&, bool) {}, false, 1,
     [](SimulatedPort& p, bool on) {
         if (on)
             p.setEchoLatencyTurns(
                 {2, 16, 32, 8, 60, 40, 0, 16, 2, 32, 60, 8, 16, 2, 32, 40, 0, 2, 8, 16, 32, 2});
         else
             p.setEchoLatencyMs(0);
     }},
};

// Checks after every tick that nothing wrong reached the screen or the disk.
struct Watch {
    SimulatedStation& s;
    std::string file;
    double celsius;
    QString lastTitle;
    std::string lastReport;
    QString lastCells;
    int rewrites = 0;

    void tick() {
        s.tick();
        // A reading stays on screen until the next reading step, so only a
        // change is checked.
        const QString cells = s.station.cells();
        if (cells != lastCells && cells != kNoReading) {
            ASSERT_EQ(cells, shownFor(celsius));
        }
        lastCells = cells;
        const QString title = s.station.title();
        if (title != lastTitle) {
            ASSERT_EQ(title, shownFor(celsius) + QStringLiteral("°"));
            lastTitle = title;
        }
        const std::string report = readFile(file);
        if (report != lastReport) {
            std::string field;
            ASSERT_TRUE(completeReport(report, &field)) << report;
            ASSERT_EQ(field, fahrenheitFieldFor(celsius));
            lastReport = report;
            ++rewrites;
        }
    }
    void run(int n) {
        for (int i = 0; i < n && !::testing::Test::HasFatalFailure(); ++i) tick();
    }
};

TEST(BusFaults, NeverAWrongTemperatureAndReadingsComeBackByThemselves) {
    for (const BusFault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        SimulatedStation s;
        s.bus.sensor().setTemperature(21.5);
        const std::string file = s.path();
        s.station.window.setOutputPath(QString::fromStdString(file));
        s.station.window.setIntervalValue(1);
        s.station.ports.SelectPort(1);
        ASSERT_TRUE(s.station.measuring());
        Watch watch{s, file, 21.5, s.station.title(), {}, s.station.cells()};

        // Past the first interval: a report on disk.
        watch.run(310);
        ASSERT_EQ(s.station.title(), QStringLiteral(" 21.5°"));
        ASSERT_EQ(watch.rewrites, 1);
        const std::string before = readFile(file);

        // The fault strikes in the middle of a cycle, between the conversion
        // and the read, with a new temperature converting.
        s.finishCycle();
        watch.run(2);
        fault.set(s.bus, true);
        if (fault.setPort) fault.setPort(s.port, true);
        watch.run(3 * 300);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (fault.noReadings) {
            EXPECT_EQ(s.station.cells(), kNoReading);
            EXPECT_EQ(s.station.title(), QStringLiteral(" 21.5°"));  // the last reading
            EXPECT_EQ(readFile(file), before);                       // untouched
        } else {
            // Rejected readings only delay the report to the next good one.
            EXPECT_GE(watch.rewrites - 1, fault.reportsDuring);
        }
        EXPECT_TRUE(s.station.boxes.shown.empty());

        // The fault ends at a cycle's end; the sensor meanwhile warmed up. A
        // reading that cycle ends in is still watched against the old value.
        do watch.tick();
        while (s.station.cycle.CyclePhase() != 0 && !::testing::Test::HasFatalFailure());
        watch.celsius = 23.0;
        s.bus.sensor().setTemperature(23.0);
        fault.set(s.bus, false);
        if (fault.setPort) fault.setPort(s.port, false);
        const int rewritesBefore = watch.rewrites;
        watch.run(3 * 5);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(s.station.cells(), QStringLiteral(" 23.0"));
        EXPECT_EQ(s.station.title(), QStringLiteral(" 23.0°"));
        if (fault.noReadings) {
            // The report was overdue: the first good reading writes it.
            EXPECT_EQ(watch.rewrites, rewritesBefore + 1);
        }
        EXPECT_TRUE(s.station.measuring());
        EXPECT_TRUE(s.station.boxes.shown.empty());
    }
}

// The in-process port, with the adapter pulled out after a set number of
// slots.
struct CutPort final : testing::ForwardingPort {
    AdapterBus& bus;
    int& sent;
    int cutAt;
    CutPort(SimulatedPort& p, AdapterBus& b, int& n, int cut)
        : ForwardingPort(p), bus(b), sent(n), cutAt(cut) {}
    void TxByteCOM(std::int32_t v) override {
        if (++sent > cutAt) bus.faults().noAdapter = true;
        ForwardingPort::TxByteCOM(v);
    }
};

// The adapter pulled out while a reading is on the wire: each byte lost at its
// own slot, at every point of the reading step.
TEST(BusFaults, AnAdapterUnpluggedAtAnyByteOfTheReadingGivesNoReading) {
    for (int sentBefore = 0; sentBefore < 11 * 8; sentBefore += 5) {
        SCOPED_TRACE(sentBefore);
        SimulatedStation s;
        s.bus.sensor().setTemperature(-10.125);
        s.station.ports.SelectPort(1);
        s.run(5);
        ASSERT_EQ(s.station.title(), QStringLiteral("-10.1°"));
        s.run(4);  // phase 4: the next tick reads
        ASSERT_EQ(s.station.cycle.CyclePhase(), 4);
        s.bus.sensor().setTemperature(30.0);
        // Let `sentBefore` slots of the reading through, then nothing.
        s.port.clearSent();
        int slotsSent = 0;
        AdapterBus& bus = s.bus;
        const QString titleBefore = s.station.title();
        CutPort cut(s.port, bus, slotsSent, sentBefore);
        ThermometerState& state = s.station.state;
        OneWireLink link(cut, s.clock);
        MeasurementCycle cycle(s.station.window, state, link, s.station.weatherFile,
                               s.station.boxes);
        cycle.setCounters(s.station.cycle.CyclePhase(), s.station.cycle.TickCount());
        cycle.Timer1Timer();
        EXPECT_EQ(s.station.cells(), kNoReading);
        EXPECT_EQ(s.station.title(), titleBefore);
        EXPECT_EQ(cycle.CyclePhase(), 0);
        s.station.cycle.setCounters(cycle.CyclePhase(), cycle.TickCount());

        // Plugged back in: the next cycles read the sensor again.
        bus.faults().noAdapter = false;
        s.run(10);
        EXPECT_EQ(s.station.title(), QStringLiteral(" 30.0°"));
    }
}

}  // namespace
}  // namespace thermo::integration
