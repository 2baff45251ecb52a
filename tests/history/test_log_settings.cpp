// The [Log] section: its defaults, what odd values read as, and that the
// window's keys are written without touching the program's own.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "history/log_folder.h"
#include "history/log_settings.h"
#include "tests/support/files.h"

namespace thermo {
namespace {

using testing::readFile;
using testing::writeFile;

// Loads log settings from an INI file in a temporary folder, first while the file does not exist
// and then with odd values in it, and saves window settings into one that already holds another
// section. logFolderOf returns its last argument only when the settings name no folder. The
// functions that build default folders take the home and environment values as arguments, so these
// checks do not depend on the machine's own environment.
TEST(LogSettings, DefaultsAndValues) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    LogSettings s = loadLogSettings(path);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.folder, "");
    EXPECT_EQ(s.keepMonths, 24);
    EXPECT_EQ(s.span, Span::Day);
    EXPECT_EQ(logFolderOf(s, path, "/home/ham/.local/share/x/log"), "/home/ham/.local/share/x/log");

    // Height=abc is no number and reads as 420 instead of failing the load, and Span=168, the
    // hours in seven days, becomes Span::Week.
    writeFile(path,
              "[Log]\nEnabled=0\nFolder=wx-log\nKeepMonths=6\nWidth=10\nHeight=abc\nSpan=168\n");
    s = loadLogSettings(path);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.keepMonths, 6);
    EXPECT_EQ(s.width, 360) << "too small to read is made readable";
    EXPECT_EQ(s.height, 420);
    EXPECT_EQ(s.span, Span::Week);
    EXPECT_EQ(logFolderOf(s, path, "/x"), dir.filePath(QStringLiteral("wx-log")).toStdString())
        << "relative to the settings file, not to where the program was started";
    s.folder = "/srv/wx";
    EXPECT_EQ(logFolderOf(s, path, "/x"), "/srv/wx");
}

TEST(LogSettings, TheWindowsKeysLeaveGeneralAsItWas) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    const std::string general =
        "[General]\nLeft=10\nTop=20\nCOM port=2\nUI-View Path=/tmp/wx.txt\nInterval=5\nOn Top=1\n";
    writeFile(path, general);
    LogSettings s;
    s.width = 900;
    s.height = 500;
    s.span = Span::Week;
    ASSERT_TRUE(saveWindowSettings(path, s).ok());
    const std::string text = readFile(path);
    // Compared byte for byte as a prefix, so the order, spacing and spelling of the existing keys
    // must survive, and anything new has to come after them.
    EXPECT_EQ(text.substr(0, general.size()), general);
    const LogSettings back = loadLogSettings(path);
    EXPECT_EQ(back.width, 900);
    EXPECT_EQ(back.height, 500);
    EXPECT_EQ(back.span, Span::Week);
}

TEST(LogSettings, TheDefaultFolders) {
    EXPECT_EQ(defaultLogFolder("/home/ham", nullptr),
              "/home/ham/.local/share/ds18b20-thermometer/log");
    EXPECT_EQ(defaultLogFolder("/home/ham", "/data"), "/data/ds18b20-thermometer/log");
    EXPECT_EQ(defaultLogFolder("/home/ham", "relative"),
              "/home/ham/.local/share/ds18b20-thermometer/log")
        << "a relative XDG_DATA_HOME is ignored";
    EXPECT_EQ(serviceLogFolder("/var/lib/ds18b20-thermometer", "/x"),
              "/var/lib/ds18b20-thermometer/log");
    // A colon separates several state directories, as systemd passes them, and the first one gets
    // the log.
    EXPECT_EQ(serviceLogFolder("/var/lib/a:/var/lib/b", "/x"), "/var/lib/a/log");
    EXPECT_EQ(serviceLogFolder(nullptr, "/x"), "/x") << "not under systemd";
}

}  // namespace
}  // namespace thermo
