// What the windowed program writes to its log while boxes are shown: the
// same texts, each failure once with its count when it ends.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include "tests/ui/program_fixture.h"

namespace thermo::testing {
namespace {

TEST(ProgramLog, AWeatherFileThatCannotBeWrittenIsLoggedOnceAndItsReturnToo) {
    ProgramFixture f;
    const std::string folder = f.path("missing");
    const std::string weather = folder + "/wx.txt";
    f.writeSettings({"COM port=1", "UI-View Path=" + weather, "Interval=1"});
    f.start();
    f.tick(5);
    ASSERT_TRUE(f.logged("<6>first reading on COM1: 20.0 °C")) << f.logText();

    // Due after 300 ticks; then retried at the first reading 256 ticks or
    // more after each failure (every 260 ticks), three times here.
    f.tick(300 + 3 * 260);
    QCoreApplication::processEvents();
    const std::string failure = "<3>weather file " + weather +
                                " not written: File not found. (open " + weather +
                                ": No such file or directory)";
    EXPECT_TRUE(f.logged(failure)) << f.logText();
    ASSERT_FALSE(f.boxes.shown.empty());
    EXPECT_EQ(f.boxes.shown[0].text, QStringLiteral("File not found."));
    const auto failures =
        std::count_if(f.logLines.begin(), f.logLines.end(),
                      [](const std::string& l) { return l.rfind("<3>weather file ", 0) == 0; });
    EXPECT_EQ(failures, 1) << f.logText();

    // The folder appearing is seen at the next reading, not 51 s later.
    QDir().mkpath(QString::fromStdString(folder));
    f.tick(5);
    EXPECT_TRUE(f.logged(failure + " (… 3 more times in ")) << f.logText();
    EXPECT_TRUE(f.logged("<6>weather file written again after the failure: " + weather))
        << f.logText();
}

TEST(ProgramLog, ASettingsFileThatCannotBeWrittenAtExitIsLoggedWithTheBoxText) {
    ProgramFixture f;
    // A file where the settings' folder should be: every write fails.
    writeFile(f.path("not-a-folder"), "");
    const std::string settings = f.path("not-a-folder/DS18B20.INI");
    f.start(settings);
    f.program->FormClose();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    const std::string text = f.boxes.shown[0].text.toStdString();
    EXPECT_EQ(text, "Unable to write to " + settings + ".");
    EXPECT_TRUE(f.logged("<3>" + text + " (")) << f.logText();
    EXPECT_EQ(f.logLines.back(), "<6>shut down: port released");
}

}  // namespace
}  // namespace thermo::testing
