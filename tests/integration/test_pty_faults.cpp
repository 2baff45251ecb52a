// The adapter going silent and the serial device vanishing, on real parts:
// ds18b20-sim on a pseudo-terminal reached through a link in the test's
// directory (as /dev/serial/by-id/... would be), the QSerialPort layer and the
// steady clock. The conversion is made instant so ticks can follow each other
// without waiting for it.

#include <gtest/gtest.h>

#include "tests/integration/pty_station.h"

namespace thermo::integration {
namespace {

struct OneSensorOnPty : PtyStation {
    QStringList simArguments(const char* celsius) const {
        return {QStringLiteral("--temp"),          QString::fromLatin1(celsius),
                QStringLiteral("--link"),          QString::fromStdString(link),
                QStringLiteral("--conversion-ms"), QStringLiteral("0")};
    }
};

TEST(PseudoTerminalFaults, AnAdapterThatGoesSilentShowsNoReadingAndComesBackByItself) {
    OneSensorOnPty s;
    SimulatorProcess sim(s.simArguments("18.25"));
    ASSERT_FALSE(sim.path().empty());
    s.station.ports.SelectPort(1);
    ASSERT_TRUE(s.station.measuring()) << s.station.window.ecrc().toStdString();
    s.run(10);
    EXPECT_EQ(s.station.title(), QStringLiteral(" 18.2°"));
    std::string field;
    ASSERT_TRUE(completeReport(readFile(s.file), &field)) << readFile(s.file);
    EXPECT_EQ(field, "064");
    const std::string report = readFile(s.file);

    ASSERT_EQ(sim.command(QStringLiteral("temp 30")), QStringLiteral("ok temp 30"));
    ASSERT_TRUE(
        sim.command(QStringLiteral("fault no-adapter on")).startsWith(QStringLiteral("ok")));
    s.run(10);
    EXPECT_EQ(s.station.cells(), kNoReading);
    EXPECT_EQ(s.station.title(), QStringLiteral(" 18.2°"));
    EXPECT_EQ(readFile(s.file), report);
    EXPECT_TRUE(s.station.boxes.shown.empty());

    ASSERT_TRUE(
        sim.command(QStringLiteral("fault no-adapter off")).startsWith(QStringLiteral("ok")));
    // The jump to 30 shows once a second reading confirms it; a spare cycle
    // keeps one late echo on a loaded machine from failing the test.
    s.run(20);
    EXPECT_EQ(s.station.cells(), QStringLiteral(" 30.0"));
    EXPECT_EQ(s.station.title(), QStringLiteral(" 30.0°"));
    ASSERT_TRUE(completeReport(readFile(s.file), &field));
    EXPECT_EQ(field, "086");
    EXPECT_TRUE(s.station.measuring());
}

TEST(PseudoTerminalFaults, AVanishedDeviceShowsNoReadingUntilTheUserSelectsThePortAgain) {
    OneSensorOnPty s;
    auto sim = std::make_unique<SimulatorProcess>(s.simArguments("-3.5"));
    ASSERT_FALSE(sim->path().empty());
    s.station.ports.SelectPort(1);
    ASSERT_TRUE(s.station.measuring());
    s.run(10);
    ASSERT_EQ(s.station.title(), QStringLiteral(" -3.5°"));
    const std::string report = readFile(s.file);
    ASSERT_TRUE(completeReport(report));

    // The simulator dies: the terminal's master is closed, the device hangs up.
    sim->kill();
    s.run(15);
    EXPECT_EQ(s.station.cells(), kNoReading);
    EXPECT_EQ(s.station.title(), QStringLiteral(" -3.5°"));
    EXPECT_EQ(readFile(s.file), report);
    EXPECT_TRUE(s.station.boxes.shown.empty());
    EXPECT_EQ(s.station.state.CurrentPort, 1);

    // The device is back under the same name. The user picks another port in
    // Setup (nothing there) and then COM1 again.
    sim = std::make_unique<SimulatorProcess>(s.simArguments("4.5"));
    ASSERT_FALSE(sim->path().empty());
    s.station.window.checkPortChoice(2);
    ASSERT_EQ(s.station.boxes.shown.size(), 1u);
    EXPECT_EQ(s.station.boxes.shown[0].text, QStringLiteral("Port COM2 is not available."));
    s.station.window.checkPortChoice(1);
    EXPECT_EQ(s.station.state.CurrentPort, 1);
    EXPECT_EQ(s.station.window.ecrc(), QStringLiteral("OK"));
    // Closing Setup restarts measuring with a good CRC.
    s.station.window.MStart1Click();
    ASSERT_TRUE(s.station.measuring());
    s.run(10);
    EXPECT_EQ(s.station.cells(), QStringLiteral("  4.5"));
    EXPECT_EQ(s.station.title(), QStringLiteral("  4.5°"));
    std::string field;
    ASSERT_TRUE(completeReport(readFile(s.file), &field));
    EXPECT_EQ(field, "040");
    EXPECT_EQ(s.station.boxes.shown.size(), 1u);
}

}  // namespace
}  // namespace thermo::integration
