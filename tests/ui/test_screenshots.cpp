// The pictures of docs/screenshots/scaled/, taken by
// scripts/screenshots-scaled.sh: each window at the scale factor the run was
// started with (QT_SCALE_FACTOR) in a light or a dark theme
// (THERMO_SCREENSHOT_THEME=dark), written to THERMO_SCREENSHOTS. Not a test:
// disabled unless asked for.

#include <gtest/gtest.h>

#include <QDir>
#include <QtCharts/QChartView>

#include "history/csv_format.h"
#include "tests/ui/program_fixture.h"
#include "ui/history_window.h"

namespace thermo::testing {
namespace {

// Sets the active and inactive groups in full, then for the disabled group only grey text and the
// three backgrounds.
QPalette darkPalette() {
    QPalette p;
    const QColor window(0x31, 0x36, 0x3b), base(0x23, 0x26, 0x29), text(0xef, 0xf0, 0xf1);
    // Both groups get the same colours, so a picture looks the same whether or not its window has
    // the focus when it is grabbed.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Light, QColor(0x4d, 0x53, 0x59));
        p.setColor(group, QPalette::Midlight, QColor(0x40, 0x45, 0x4a));
        p.setColor(group, QPalette::Mid, QColor(0x2a, 0x2e, 0x32));
        p.setColor(group, QPalette::Dark, QColor(0x18, 0x1b, 0x1d));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
        p.setColor(group, QPalette::HighlightedText, text);
        p.setColor(group, QPalette::ToolTipBase, window);
        p.setColor(group, QPalette::ToolTipText, text);
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    // Has to follow the loop above, because it copies the backgrounds from the active group.
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    return p;
}

TEST(Screenshots, DISABLED_EveryWindowInTheThemeAndScaleOfThisRun) {
    const QString folder = qEnvironmentVariable("THERMO_SCREENSHOTS");
    ASSERT_FALSE(folder.isEmpty()) << "THERMO_SCREENSHOTS names the folder";
    const bool dark = qEnvironmentVariable("THERMO_SCREENSHOT_THEME") == QLatin1String("dark");
    // Set before the fixture exists, so the windows are built with the dark colours already in
    // place.
    if (dark) QApplication::setPalette(darkPalette());
    // Qt itself read this variable when the application started; here it only goes into the file
    // name. A scale of 2 in the dark theme gives "main-measuring-x2-dark.png".
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    const QString suffix = QStringLiteral("-x%1-%2.png")
                               .arg(scale, dark ? QStringLiteral("dark") : QStringLiteral("light"));
    QDir().mkpath(folder);
    // grab() renders the widget into a pixmap, scaled by the device pixel ratio. A failed save is
    // only an EXPECT, so the remaining pictures are still taken.
    const auto save = [&](QWidget& w, const char* name) {
        const QString path = QDir(folder).filePath(QLatin1String(name) + suffix);
        EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
    };

    // A day on one sensor, then a new one for the last six hours.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ProgramFixture f;
    writeFile(f.settingsPath(), "[General]\nInterval=15\n[Log]\nFolder=log\n");
    QDir().mkpath(QString::fromStdString(f.path("log")));
    constexpr std::int64_t kNow = 1714979289;  // the fixture's clock
    std::string text = std::string(kCsvHeader) + "\n";
    // Starts on a whole minute, since kNow % 60 is 9, and gives 1439 minutes up to the last one
    // before kNow - 60. The gap below drops 50 of them, leaving 1389 rows, all within the month
    // the file is named after.
    for (std::int64_t t = kNow - kNow % 60 - 86400 + 60; t < kNow - 60; t += 60) {
        if (t > kNow - 40000 && t < kNow - 37000) continue;  // the sensor lost
        // Turns the second of the UTC day into an angle from 0 to 2π. The curve is then lowest, 9
        // °C, at angle 0.6 (about 02:17 UTC) and highest, 19 °C, twelve hours later.
        const double phase = static_cast<double>(t % 86400) / 86400.0 * 6.2832;
        const double mean = 14.0 - 5.0 * std::cos(phase - 0.6);
        MinuteRow row;
        row.start = t;
        row.utcOffset = 7200;
        // Rounds to sixteenths of a degree: 13.3 * 16 = 212.8 becomes 213, which is 13.3125. The
        // 0.125 for min and max is two such steps, so those values stay on the same grid.
        row.mean = std::round(mean * 16.0) / 16.0;
        row.min = row.mean - 0.125;
        row.max = row.mean + 0.125;
        row.readings = 60;
        row.sensor = t < kNow - 21600 ? "0000015B1CA2H" : "00000266D0E4H";
        row.port = "COM1";
        text += formatRow(row) + "\n";
    }
    writeFile(f.path("log/2024-05.csv"), text);
    // The log file and the sensor's temperature are both in place before the program starts.
    f.bus.sensor().setTemperature(13.3125);
    f.start();
    f.tick(10);
    f.form1().show();
    QApplication::processEvents();
    save(f.form1(), "main-measuring");

    // The same steps for each window: show it, let pending events lay it out and paint it, grab
    // it, then hide it.
    f.form2().show();
    QApplication::processEvents();
    save(f.form2(), "setup");
    f.form2().hide();

    f.form3().show();
    QApplication::processEvents();
    save(f.form3(), "adapter1");
    f.form3().hide();

    f.program->MHistory1Click();
    // The pointer is dereferenced unchecked, so the click above must have created the window.
    HistoryWindow& history = *f.program->historyWindow();
    // A fixed size in logical pixels, so the picture is 720 x 420 at scale 1 and 1440 x 840 at
    // scale 2.
    history.resize(720, 420);
    QApplication::processEvents();
    save(history, "history");
    history.close();
}

}  // namespace
}  // namespace thermo::testing
