// Several sensors on real parts: ds18b20-sim --sensors 3 on a
// pseudo-terminal, the QSerialPort layer and the steady clock, the bus
// searched as identification does it and measured by the cycle. Sensors are
// pulled off and plugged back in on the simulator's standard input while it
// runs: what the window, its list of sensors and the weather file do. The
// conversions are made instant so ticks can follow each other without
// waiting for them.

#include <gtest/gtest.h>

#include <map>

#include "link/rom_search.h"
#include "tests/integration/pty_station.h"

namespace thermo::integration {
namespace {

struct SeveralOnPty : PtyStation {
    std::map<RomCode, int> accepted;
    std::vector<RomCode> gone, back, added;

    SeveralOnPty() {
        QObject::connect(&station.cycle, &MeasurementCycle::sensorReadingAccepted,
                         [this](const ShownReading& r) { ++accepted[r.sensor]; });
        QObject::connect(&station.cycle, &MeasurementCycle::sensorGone,
                         [this](const RomCode& rom) { gone.push_back(rom); });
        QObject::connect(&station.cycle, &MeasurementCycle::sensorBack,
                         [this](const RomCode& rom) { back.push_back(rom); });
        QObject::connect(&station.cycle, &MeasurementCycle::sensorAdded,
                         [this](const RomCode& rom) { added.push_back(rom); });
    }
    QStringList simArguments() const {
        return {QStringLiteral("--temp"), QStringLiteral("10"),     QStringLiteral("--sensors"),
                QStringLiteral("3"),      QStringLiteral("--link"), QString::fromStdString(link)};
    }
    // The port opened and its bus searched; sensor `chosen` in the fields.
    bool open(int chosen) {
        station.ports.SelectPort(1);
        const RomSearchResult found = SearchRom(station.link);
        if (found.sensors.empty()) return false;
        station.window.setSensors(found.sensors, true);
        station.window.setIdentification(AdapterBus::sensorRom(chosen), RomVerdict::CrcOk);
        return station.measuring();
    }
    void runCycles(int n) {
        for (int i = 0; i < n; ++i) {
            do station.tick();
            while (station.cycle.CyclePhase() != 0);
        }
    }
    std::optional<ShownReading> listed(int sensor) const {
        for (const FoundSensor& found : station.window.status().sensors)
            if (found.rom == AdapterBus::sensorRom(sensor)) return found.shown;
        return std::nullopt;
    }
    bool isListed(int sensor) const {
        for (const FoundSensor& found : station.window.status().sensors)
            if (found.rom == AdapterBus::sensorRom(sensor)) return true;
        return false;
    }
};

bool ok(const QString& answer) { return answer.startsWith(QStringLiteral("ok")); }

TEST(SeveralSensorsOnPty, AnotherLostTheChosenLostAndBothBack) {
    SeveralOnPty s;
    SimulatorProcess sim(s.simArguments());
    ASSERT_FALSE(sim.path().empty());
    for (int k = 1; k <= 3; ++k)
        ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor %1 conversion-ms 0").arg(k))));
    ASSERT_TRUE(s.open(2));
    s.runCycles(2);
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(s.listed(k)) << k;
        EXPECT_DOUBLE_EQ(s.listed(k)->celsius(), 10.0 + 0.5 * (k - 1)) << k;
    }
    EXPECT_EQ(s.station.cells(), shownFor(10.5));
    std::string field;
    ASSERT_TRUE(completeReport(readFile(s.file), &field));
    EXPECT_EQ(field, fahrenheitFieldFor(10.5));

    // Another sensor pulled off: no reading for it at once, told gone after
    // its ten cycles; the window and the file go on with the chosen one.
    ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor 3 remove"))));
    ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor 2 temp 12"))));
    s.runCycles(1);
    EXPECT_FALSE(s.listed(3));
    s.runCycles(static_cast<int>(MeasurementCycle::kGoneSteps));
    EXPECT_EQ(s.gone, std::vector<RomCode>{AdapterBus::sensorRom(3)});
    EXPECT_TRUE(s.isListed(3));
    EXPECT_EQ(s.station.cells(), shownFor(12.0));
    ASSERT_TRUE(completeReport(readFile(s.file), &field));
    EXPECT_EQ(field, fahrenheitFieldFor(12.0));
    EXPECT_TRUE(s.listed(1));

    // The chosen one pulled off too: the no-reading cells, the title and
    // the file keep its last reading; sensor 1 is still read.
    ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor 2 remove"))));
    const int firstBefore = s.accepted[AdapterBus::sensorRom(1)];
    s.runCycles(1);
    const std::string report = readFile(s.file);
    s.runCycles(3);
    EXPECT_EQ(s.station.cells(), kNoReading);
    EXPECT_EQ(s.station.title(), QStringLiteral(" 12.0°"));
    EXPECT_EQ(readFile(s.file), report);
    EXPECT_GE(s.accepted[AdapterBus::sensorRom(1)] - firstBefore, 3);
    EXPECT_TRUE(s.station.measuring());

    // Both plugged back in: each told back, each shown again once its
    // power-on block has been passed over.
    ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor 2 return"))));
    ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor 3 return"))));
    for (int k = 2; k <= 3; ++k)
        ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor %1 conversion-ms 0").arg(k))));
    s.runCycles(3);
    EXPECT_EQ(s.back.size(), 1u) << "sensor 2 was never told gone";
    EXPECT_EQ(s.station.cells(), shownFor(12.0));
    ASSERT_TRUE(completeReport(readFile(s.file), &field));
    EXPECT_EQ(field, fahrenheitFieldFor(12.0));
    ASSERT_TRUE(s.listed(3));
    EXPECT_DOUBLE_EQ(s.listed(3)->celsius(), 11.0);
}

// A sensor that was not on the bus when it was searched: found by the
// cycle's own search five minutes on, and read from then on.
TEST(SeveralSensorsOnPty, OneAddedWhileRunning) {
    SeveralOnPty s;
    SimulatorProcess sim(s.simArguments());
    ASSERT_FALSE(sim.path().empty());
    for (int k = 1; k <= 3; ++k)
        ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor %1 conversion-ms 0").arg(k))));
    ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor 3 remove"))));
    ASSERT_TRUE(s.open(1));
    ASSERT_EQ(s.station.window.status().sensors.size(), 2u);
    ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor 3 return"))));
    ASSERT_TRUE(ok(sim.command(QStringLiteral("sensor 3 conversion-ms 0"))));
    s.runCycles(static_cast<int>(MeasurementCycle::kSearchTicks / 5) + 1);
    EXPECT_EQ(s.added, std::vector<RomCode>{AdapterBus::sensorRom(3)});
    ASSERT_TRUE(s.listed(3));
    EXPECT_DOUBLE_EQ(s.listed(3)->celsius(), 11.0);
    EXPECT_EQ(s.station.cells(), shownFor(10.0));
}

}  // namespace
}  // namespace thermo::integration
