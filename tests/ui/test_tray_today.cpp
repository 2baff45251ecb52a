// Today's lowest and highest reading as the tray's tooltip's last line, in the
// thermometer's own figures (tenths as the window shows them).

#include <gtest/gtest.h>

#include "tests/ui/program_fixture.h"
#include "ui/tray_icon.h"

namespace thermo::testing {
namespace {

// Checks the day-range line twice: first straight from raw sensor counts, then as the tail of the
// tooltip in a whole running program. The second test is one long sequence in which readings rise
// and fall, the sensor goes missing and the port changes. Each expectation there rests on the
// readings fed in before it, so its steps cannot be reordered.
TEST(TrayToolTipToday, TheLineSaysTheDaysRangeAndNothingBeforeItsFirstReading) {
    EXPECT_EQ(todayRangeLine(std::nullopt), QString());
    // Counts are sixteenths of a degree, and the tenths are cut, not rounded: -19 / 16 is -1.1875
    // and shows as -1.1. The sign survives a zero, so -1 (-0.0625) reads -0.0.
    const struct {
        std::int16_t lowest, highest;
        const char* line;
    } cases[] = {{-19, 85, "Today: min -1.1 °C, max 5.3 °C"},
                 {-880, -160, "Today: min -55.0 °C, max -10.0 °C"},
                 {2000, 2000, "Today: min 125.0 °C, max 125.0 °C"},
                 {-1, 0, "Today: min -0.0 °C, max 0.0 °C"}};
    for (const auto& c : cases)
        EXPECT_EQ(todayRangeLine(DayRange{2026, 12, 21, c.lowest, c.highest, 1}),
                  QString::fromUtf8(c.line))
            << c.line;
}

TEST(TrayToolTipToday, TheTooltipEndsWithTheRangeOfTheReadingsShown) {
    ProgramFixture f;
    f.start();
    TrayIcon tray(f.window(), f.form1());
    tray.followToday(f.program->station().alerts());
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), QStringLiteral("COM1 no reading"));

    f.bus.sensor().setTemperature(21.5);
    f.tick(5);
    EXPECT_EQ(tray.systemTrayIcon().toolTip(),
              QStringLiteral("COM1 21.5 °C\nToday: min 21.5 °C, max 21.5 °C"));
    f.bus.sensor().setTemperature(20.0);
    f.tick(10);
    f.bus.sensor().setTemperature(22.0);
    f.tick(10);
    // 21.5 has dropped out of both ends by now: 20.0 lowered the minimum and 22.0 raised the
    // maximum.
    EXPECT_EQ(tray.systemTrayIcon().toolTip(),
              QStringLiteral("COM1 22.0 °C\nToday: min 20.0 °C, max 22.0 °C"));
    f.bus.removeSensor();
    f.tick(10);
    EXPECT_EQ(tray.systemTrayIcon().toolTip(),
              QStringLiteral("COM1 no reading\nToday: min 20.0 °C, max 22.0 °C"))
        << "the day's range stays while no reading comes";

    // Another port: COM1's range is not COM2's.
    f.bus.returnSensor();
    // COM2 is made free before it is chosen. The ASSERT then stops the test if the switch failed,
    // as the checks below would be about COM1.
    f.port.setAvailability("COM2", SimulatedPort::Availability::Free);
    f.program->ports().SelectPort(2);
    ASSERT_EQ(f.window().thermometer().CurrentPort, 2);
    // A single part means no line break, hence no range line before COM2's first reading.
    EXPECT_EQ(tray.systemTrayIcon().toolTip().split(QLatin1Char('\n')).size(), 1)
        << tray.systemTrayIcon().toolTip().toStdString();
    f.tick(15);
    EXPECT_EQ(tray.systemTrayIcon().toolTip(),
              QStringLiteral("COM2 22.0 °C\nToday: min 22.0 °C, max 22.0 °C"));
}

}  // namespace
}  // namespace thermo::testing
