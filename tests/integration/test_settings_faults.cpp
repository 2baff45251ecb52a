// Damaged and unusual settings files: loading never fails and takes the
// default for every value it cannot use, and a save afterwards keeps what the
// user keeps in the file besides the program's own keys.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "settings/ini_file.h"
#include "settings/settings_file.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"
#include "tests/settings/save_diff.h"

namespace thermo {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

struct Loaded {
    int left = 221, top = 180, port = 1;
    std::string path;
    int interval = 15;
    bool onTop = true;
};

struct Case {
    const char* name;
    std::string contents;  // empty name of a file: no file at all
    bool exists;
    Loaded want;
};

std::string junk() {
    // Bytes without a line that could be a section or a key.
    std::mt19937 random(7);
    std::string bytes;
    for (int i = 0; i < 4096; ++i) {
        char c = static_cast<char>(random() % 256);
        if (c == '[' || c == '=' || c == '\n' || c == '\r') c = '\x7f';
        bytes += c;
    }
    return bytes;
}

std::vector<Case> cases() {
    using namespace std::string_literals;
    const std::string station = "[Station]\r\nCall=DL1ABC-13\r\n; my comment\r\n";
    const std::string tenMegabytes(10 * 1024 * 1024, 'a');
    return {
        // A first start: no port is opened before the user picks one.
        {"missing", "", false, {221, 180, 0, "", 15, true}},
        {"empty", "", true, {}},
        {"binary junk", junk() + "\n" + station, true, {}},
        {"a 10 MB value",
         station + "[General]\nUI-View Path=" + tenMegabytes + "\nInterval=7\n",
         true,
         {221, 180, 1, std::string(2047, 'a'), 7, true}},
        {"a 10 MB line without a key",
         tenMegabytes + "\n" + station + "[General]\nTop=33\n",
         true,
         {221, 33, 1, "", 15, true}},
        {"a NUL byte inside a value",
         "[General]\nInterval=3\0junk\nOn Top=0\n"s + station,
         true,
         {221, 180, 1, "", 15, false}},
        {"keys in odd letter case",
         "[gEnErAl]\nleft=10\nTOP=20\ncom PORT=2\nui-VIEW path=/srv/wx.txt\ninterval=9\non "
         "top=0\n" +
             station,
         true,
         {10, 20, 2, "/srv/wx.txt", 9, false}},
        {"duplicate keys and sections",
         "[General]\nInterval=5\nInterval=9\n" + station + "[General]\nTop=44\nCOM port=0\n",
         true,
         {221, 44, 0, "", 5, true}},
        {"values that do not convert",
         "[General]\nLeft=12abc\nTop=\nCOM port=1.5\nInterval=abc\nOn Top=x\n" + station,
         true,
         {221, 180, 1, "", 15, true}},
        {"an unclosed section header",
         "[Station\nCall=DL1ABC-13\n[General]\nInterval=5\n",
         true,
         {221, 180, 1, "", 5, true}},
    };
}

Loaded load(const std::string& path) {
    ThermometerState state;
    WindowState window(state);
    LoadSettings(SettingsFile{path, false}, window);
    return {window.left(),          window.top(),
            state.SavedPort,        window.outputPath().toStdString(),
            window.intervalValue(), window.alwaysOnTopChecked()};
}

TEST(DamagedSettingsFile, LoadsWithDefaultsAndASaveKeepsTheUsersOtherSections) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
        if (c.exists) writeAll(path, c.contents);
        const bool hadStation = c.contents.find("Call=DL1ABC-13") != std::string::npos;

        const Loaded got = load(path);
        EXPECT_EQ(got.left, c.want.left);
        EXPECT_EQ(got.top, c.want.top);
        EXPECT_EQ(got.port, c.want.port);
        EXPECT_EQ(got.path, c.want.path);
        EXPECT_EQ(got.interval, c.want.interval);
        EXPECT_EQ(got.onTop, c.want.onTop);

        // The user moves the window and exits: the save writes every key.
        ThermometerState state;
        WindowState window(state);
        LoadSettings(SettingsFile{path, false}, window);
        window.setLeft(300);
        ASSERT_TRUE(SaveSettings(SettingsFile{path, false}, window).ok());
        const Loaded saved = load(path);
        EXPECT_EQ(saved.left, 300);
        EXPECT_EQ(saved.top, c.want.top);
        EXPECT_EQ(saved.path, c.want.path);
        EXPECT_EQ(saved.interval, c.want.interval);
        if (hadStation && std::string(c.name) != "an unclosed section header") {
            EXPECT_EQ(ini::readString(path, "Station", "Call", "(lost)"), "DL1ABC-13");
        }
        if (hadStation) {
            EXPECT_NE(readAll(path).find("Call=DL1ABC-13"), std::string::npos);
        }
        // Nothing but the program's own lines changed.
        if (c.exists) {
            const auto change = testing::unexplainedChange(c.contents, readAll(path));
            EXPECT_FALSE(change.has_value()) << *change;
        }

        // Saving again changes nothing more.
        const std::string once = readAll(path);
        ASSERT_TRUE(SaveSettings(SettingsFile{path, false}, window).ok());
        EXPECT_EQ(readAll(path), once);
    }
}

// Found by fuzzing the settings load: a "[" line without its "]" was read as
// a section whose name ran on over the following lines, and every save wrote
// it back with one more line, so the file grew at each exit.
TEST(DamagedSettingsFile, AnUnclosedSectionHeaderDoesNotGrowTheFileAtEachSave) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    writeAll(path,
             "[Gen=0x.txt0\nInte\x15r\x81"
             "al=500\r\nOn Top=25\x91\r\n");
    ThermometerState state;
    WindowState window(state);
    LoadSettings(SettingsFile{path, false}, window);
    ASSERT_TRUE(SaveSettings(SettingsFile{path, false}, window).ok());
    const std::string first = readAll(path);
    for (int exit = 0; exit < 3; ++exit)
        ASSERT_TRUE(SaveSettings(SettingsFile{path, false}, window).ok());
    EXPECT_EQ(readAll(path), first);
    EXPECT_NE(first.find("al=500"), std::string::npos) << first;
}

// Found by fuzzing: a key that begins with the bytes of a UTF-8 signature,
// once a save had moved it to the very start of the file, lost those bytes
// to the signature rule at the next read and took the place of another key
// of the same name.
TEST(DamagedSettingsFile, AKeyStartingWithSignatureBytesKeepsThem) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    writeAll(path,
             "[\n\xEF\xBB\xBFLeft=0p0\r\n"
             "Left=100\r\n"
             "[General]\r\nCOM port=3\r\n");
    ThermometerState state;
    WindowState window(state);
    LoadSettings(SettingsFile{path, false}, window);
    ASSERT_EQ(ini::readString(path, "", "Left", "(lost)"), "100");
    for (int exit = 0; exit < 2; ++exit) {
        ASSERT_TRUE(SaveSettings(SettingsFile{path, false}, window).ok());
        EXPECT_EQ(ini::readString(path, "", "Left", "(lost)"), "100") << readAll(path);
        EXPECT_EQ(ini::readString(path, "", "\xEF\xBB\xBFLeft", "(lost)"), "0p0") << readAll(path);
    }
}

}  // namespace
}  // namespace thermo
