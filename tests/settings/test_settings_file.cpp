/*
 * Takes the settings from file to window and back and checks both ends. readSettings turns the
 * file into a StationSettings value, applySettings puts that into a WindowState, where the
 * window's own limits act, and settingsOf and writeSettings go the other way; LoadSettings and
 * SaveSettings cover the whole path in one call. The saved port is checked in the ThermometerState
 * behind the window. The tests look at the file's bytes as well as the values, because the user's
 * other lines must survive a save.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "settings/settings_file.h"
#include "tests/support/temp_dir.h"

namespace thermo {
namespace {

using testing::TempDir;

// The order of the members matters: file takes its path from tmp and window is built on state, so
// each has to come after what it uses.
struct SettingsTest : ::testing::Test {
    TempDir tmp;
    SettingsFile file{tmp.file("DS18B20.INI")};
    ThermometerState state;
    WindowState window{state};

    // Replaces the whole file, so keys from an earlier call do not carry over. The window is not
    // reset first; it keeps its values until LoadSettings overwrites them.
    void load(const std::string& general) {
        TempDir::write(file.path, "[General]\n" + general);
        LoadSettings(file, window);
    }
};

TEST_F(SettingsTest, FirstStartUsesTheDefaultsOpensNoPortAndShutDownWritesAllSixKeys) {
    std::vector<bool> topmost;
    // Connected before the load, so the list holds each time the state is applied, not just the
    // last one.
    QObject::connect(&window, &WindowState::topmostApplied,
                     [&](bool applied) { topmost.push_back(applied); });
    EXPECT_TRUE(readSettings(file).firstStart);
    LoadSettings(file, window);
    EXPECT_EQ(window.left(), 221);
    EXPECT_EQ(window.top(), 180);
    EXPECT_EQ(state.SavedPort, 0) << "no port is opened before the user picks one";
    EXPECT_EQ(window.outputPath(), "");
    EXPECT_EQ(window.interval().text(), "15");
    EXPECT_TRUE(window.alwaysOnTopChecked());
    EXPECT_EQ(topmost, std::vector<bool>{true});
    EXPECT_TRUE(window.mainWindowShown());
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{});  // reading creates nothing

    ASSERT_TRUE(SaveSettings(file, window).ok());
    // Keys missing from the file are written out with their defaults, in this order. The file then
    // exists, which ends the first start.
    EXPECT_EQ(TempDir::read(file.path),
              "[General]\nLeft=221\nTop=180\nCOM port=0\nUI-View Path=\nInterval=15\nOn Top=1\n");
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{"DS18B20.INI"});
    EXPECT_FALSE(readSettings(file).firstStart);
}

TEST_F(SettingsTest, AnExistingFileWithoutAPortKeepsCom1AndGivesTheCopysName) {
    struct Case {
        const char* contents;
        std::int32_t port;
        const char* name;
    };
    // An existing file, even an empty one, makes a missing port read as 1; a port of 0 then has to
    // come from the key itself. Blanks around the name are dropped.
    for (const Case& c : {Case{"", 1, ""}, Case{"[Ports]\nCOM2=/dev/ttyUSB0\n", 1, ""},
                          Case{"[Log]\nKeepMonths=3\n", 1, ""},
                          Case{"[General]\nName= Roof mast \n", 1, "Roof mast"},
                          Case{"[General]\nCOM port=0\nName=Shack\n", 0, "Shack"}}) {
        TempDir::write(file.path, c.contents);
        const StationSettings read = readSettings(file);
        EXPECT_FALSE(read.firstStart) << c.contents;
        EXPECT_EQ(read.savedPort, c.port) << c.contents;
        EXPECT_EQ(read.name, QString::fromUtf8(c.name)) << c.contents;
    }
}

TEST_F(SettingsTest, TheValueReadIsWhatTheKeysSayBeforeTheWindowsRules) {
    TempDir::write(file.path,
                   "; mine\n[General]\nOn Top=257\nInterval=500\nLeft=0x64\nCOM port=0\n"
                   "UI-View Path=/srv/wx.txt\n[Ports]\nCOM1=/dev/null\n");
    // Starts from the defaults, so top, which the file lacks, stays at 180. On Top=257 counts as
    // on because its lowest byte is 1.
    StationSettings want;
    want.left = 100;
    want.savedPort = 0;
    want.outputPath = QStringLiteral("/srv/wx.txt");
    want.interval = 500;  // the window clamps it, the value does not
    want.alwaysOnTop = true;
    const StationSettings read = readSettings(file);
    EXPECT_EQ(read, want);

    // Applied, the window's rules act; given back, the window's own values.
    applySettings(read, window);
    StationSettings shown = want;
    shown.interval = 120;
    EXPECT_EQ(settingsOf(window), shown);

    // Written back, each key is rewritten on its own line in plain decimal
    // and a missing one appended; everything else is kept byte for byte.
    ASSERT_TRUE(writeSettings(file, read).ok());
    // The value from the file was written, not the window's, so Interval stays 500. Top, the
    // missing key, goes behind the last key of [General] and so before [Ports].
    EXPECT_EQ(TempDir::read(file.path),
              "; mine\n[General]\nOn Top=1\nInterval=500\nLeft=100\nCOM port=0\n"
              "UI-View Path=/srv/wx.txt\nTop=180\n[Ports]\nCOM1=/dev/null\n");
}

TEST_F(SettingsTest, ValuesLoadByTheIntegerRuleWithDefaultsForTheRest) {
    struct Case {
        const char* general;
        int left, top, port, interval;
    };
    // Hexadecimal is taken with 0x or $, and a full 32-bit pattern wraps to a signed number:
    // $FFFFFFFF is -1. A value with anything left over, such as "12abc" or "1 2", gives the
    // default instead of its first digits. Interval is held within 1 to 120, but the port is not
    // limited that way, so -3 comes through.
    const Case cases[] = {
        {"Left=0x64\nTop=12abc\n", 100, 180, 1, 15},
        {"Left=$FFFFFFFF\nTop=-20\n", -1, -20, 1, 15},
        {"Left= 1 2\nTop=+7\n", 221, 7, 1, 15},
        {"COM port=0\n", 221, 180, 0, 15},
        {"COM port=7\n", 221, 180, 7, 15},
        {"COM port=-3\n", 221, 180, -3, 15},
        {"COM port=COM2\n", 221, 180, 1, 15},
        {"Interval=500\n", 221, 180, 1, 120},
        {"Interval=0\n", 221, 180, 1, 1},
        {"Interval=-2147483648\n", 221, 180, 1, 1},
        {"Interval=abc\n", 221, 180, 1, 15},
        {"Interval=\n", 221, 180, 1, 15},
        {"Interval=0x3C\n", 221, 180, 1, 60},
        {"Interval=120\n", 221, 180, 1, 120},
        {"left=5\nTOP=6\ncom PORT=2\ninterval=9\n", 5, 6, 2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.general);
        load(c.general);
        EXPECT_EQ(window.left(), c.left);
        EXPECT_EQ(window.top(), c.top);
        EXPECT_EQ(state.SavedPort, c.port);
        EXPECT_EQ(window.intervalValue(), c.interval);
        EXPECT_EQ(window.interval().text(), QString::number(c.interval));
    }
}

TEST_F(SettingsTest, OnTopFollowsTheLowestByteAndSavesBackAsOneOrZero) {
    struct Case {
        const char* value;
        bool on;
    };
    // The value is on when its lowest byte is exactly 1. 257 is 0x101 and -255 is 0xFFFFFF01, so
    // both are on; -1 ends in FF and 256 in 00, so both are off, though neither number is zero.
    const Case cases[] = {
        {"1", true},   {"257", true}, {"0x101", true}, {"-255", true},  // ...FF01
        {"2", false},  {"0", false},  {"256", false},  {"-1", false},
        {"abc", true}, {"", true},  // default 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Whatever the mark was before, loading ends in the stated state,
        // applied through the menu action exactly once.
        for (const bool before : {false, true}) {
            // Set before the connection is made, so a signal from this call is not counted.
            window.setAlwaysOnTopChecked(before);
            std::vector<bool> topmost;
            const auto connection =
                QObject::connect(&window, &WindowState::topmostApplied,
                                 [&](bool applied) { topmost.push_back(applied); });
            load(std::string("On Top=") + c.value + "\n");
            // The slot writes to topmost, which ends with this pass; a connection left open would
            // write to a dead vector in the next.
            QObject::disconnect(connection);
            EXPECT_EQ(window.alwaysOnTopChecked(), c.on);
            EXPECT_EQ(topmost, std::vector<bool>{c.on});
        }
        ASSERT_TRUE(SaveSettings(file, window).ok());
        EXPECT_NE(TempDir::read(file.path).find(c.on ? "\nOn Top=1\n" : "\nOn Top=0\n"),
                  std::string::npos);
    }
}

TEST_F(SettingsTest, LoadMovesTheWindowOneEdgeAtATime) {
    std::vector<std::pair<int, int>> positions;
    QObject::connect(&window, &WindowState::changed, [&] {
        // A repeat of the last position is left out, so changes of other values do not count as
        // moves.
        if (positions.empty() || positions.back() != std::pair{window.left(), window.top()})
            positions.emplace_back(window.left(), window.top());
    });
    load("Left=10\nTop=20\n");
    ASSERT_GE(positions.size(), 2u);
    // Left has moved while top is still at the 155 it had before the load.
    EXPECT_EQ(positions[0], (std::pair{10, 155}));
    EXPECT_EQ(positions[1], (std::pair{10, 20}));
}

TEST_F(SettingsTest, AnUncommittedIntervalIsSavedAsTypedAndClampedOnTheNextLoad) {
    struct Case {
        const char* typed;
        const char* saved;
        int loaded;
    };
    // Out-of-range numbers are saved as they stand and clamped by the next load: 999 stays 999 in
    // the file and loads as 120. Text that is no number yet, empty or a lone minus, is saved as 1.
    const Case cases[] = {{"0", "0", 1}, {"999", "999", 120}, {"-5", "-5", 1},
                          {"", "1", 1},  {"-", "1", 1},       {"60", "60", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        window.setIntervalText(QString::fromUtf8(c.typed));
        ASSERT_TRUE(SaveSettings(file, window).ok());
        EXPECT_NE(TempDir::read(file.path).find(std::string("\nInterval=") + c.saved + "\n"),
                  std::string::npos)
            << TempDir::read(file.path);

        ThermometerState nextState;
        WindowState next{nextState};
        LoadSettings(file, next);
        EXPECT_EQ(next.intervalValue(), c.loaded);
    }
}

TEST_F(SettingsTest, SaveWritesTheStateAndLoadBringsItBack) {
    // The values differ from the defaults an existing file would give, so a key that was not saved
    // or not loaded shows up.
    window.setLeft(-40);
    window.setTop(1200);
    state.SavedPort = 0;
    window.setOutputPath(QString::fromUtf8("/home/jörg/UI-View/WX Daten.txt"));
    window.setIntervalValue(30);
    window.setAlwaysOnTopChecked(false);
    ASSERT_TRUE(SaveSettings(file, window).ok());
    EXPECT_EQ(TempDir::read(file.path),
              "[General]\nLeft=-40\nTop=1200\nCOM port=0\n"
              "UI-View Path=/home/jörg/UI-View/WX Daten.txt\nInterval=30\nOn Top=0\n");

    ThermometerState nextState;
    WindowState next{nextState};
    LoadSettings(file, next);
    EXPECT_EQ(next.left(), -40);
    EXPECT_EQ(next.top(), 1200);
    EXPECT_EQ(nextState.SavedPort, 0);
    EXPECT_EQ(next.outputPath(), window.outputPath());
    EXPECT_EQ(next.intervalValue(), 30);
    EXPECT_FALSE(next.alwaysOnTopChecked());
}

TEST_F(SettingsTest, ARoundTripLeavesTheUsersOtherSectionsAndCommentsUntouched) {
    // All six keys are present and already in plain decimal, so a save has nothing to append or
    // reword and the file can be compared byte for byte.
    const std::string before =
        "; DS18B20 thermometer, station DL1ABC\n"
        "\n"
        "\n"
        "[Ports]\n"
        "\n"
        "; the FTDI cable on the roof\n"
        "COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\n"
        "\n"
        "\n"
        "[General]\n"
        "Left=300\n"
        "Top=200\n"
        "\n"
        "; the last port that worked\n"
        "COM port=1\n"
        "UI-View Path=/home/ham/wx.txt\n"
        "Interval=10\n"
        "On Top=0\n"
        "Theme=dark\n"
        "\n"
        "\n"
        "[Notes]\n"
        "antenna=north mast\n"
        "# end of file\n";
    TempDir::write(file.path, before);
    LoadSettings(file, window);
    ASSERT_TRUE(SaveSettings(file, window).ok());
    EXPECT_EQ(TempDir::read(file.path), before);

    // A changed setting changes its line alone.
    window.setIntervalValue(20);
    ASSERT_TRUE(SaveSettings(file, window).ok());
    std::string expected = before;
    expected.replace(expected.find("Interval=10"), 11, "Interval=20");
    EXPECT_EQ(TempDir::read(file.path), expected);
}

// Blank lines are laid out anew (one before a comment, two before a section);
// every other line stays, in its order.
TEST_F(SettingsTest, AHandWrittenLayoutKeepsEveryLineButBlankOnes) {
    const std::string before =
        "[Notes]\n"
        "# first\n"
        "a=1\n"
        "; second\n"
        "b=2\n"
        "[General]\n"
        "Left=5\n"
        "  ; indented comment\n"
        "Top=6\n"
        "; at the very end\n";
    TempDir::write(file.path, before);
    LoadSettings(file, window);
    ASSERT_TRUE(SaveSettings(file, window).ok());
    // Leading blanks are stripped as well as blank lines, so a change of indentation would pass
    // this test too.
    auto nonBlankLines = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.find_first_not_of(" ") != std::string::npos)
                lines.push_back(line.substr(line.find_first_not_of(" ")));
        return lines;
    };
    // The four missing keys go behind Top=6, the last key of [General], and so above the closing
    // comment.
    EXPECT_EQ(nonBlankLines(TempDir::read(file.path)),
              (std::vector<std::string>{"[Notes]", "# first", "a=1", "; second", "b=2", "[General]",
                                        "Left=5", "; indented comment", "Top=6", "COM port=1",
                                        "UI-View Path=", "Interval=15", "On Top=1",
                                        "; at the very end"}));
}

TEST_F(SettingsTest, ALongOutputPathArrivesCutTo2047Bytes) {
    // The two slashes and 2045 letters fill the limit of 2047 exactly, so the cut falls just
    // before the first é.
    const std::string longPath = "/" + std::string(2045, 'd') + "/\xC3\xA9t\xC3\xA9.txt";
    load("UI-View Path=" + longPath + "\n");
    const QByteArray loaded = window.outputPath().toUtf8();
    EXPECT_EQ(loaded.size(), 2047);  // "/", 2045 "d", "/" and no broken half of "é"
    EXPECT_EQ(loaded.toStdString(), longPath.substr(0, 2047));
}

// Found by fuzzing: a path whose first character is U+FEFF lost it at every
// load, and one ending in a broken UTF-8 sequence lost that and the blanks
// before it, so each save wrote a different path.
TEST_F(SettingsTest, AnOutputPathLoadsTheSameAfterItsSave) {
    struct Case {
        std::string inFile;  // as the user wrote it
        std::string loaded;  // as UTF-8
    };
    // A lone 0xCD opens a two-byte character that is not completed, so it loads as U+FFFD, the
    // bytes EF BF BD, one for each broken byte. The tab in front of it is not at the end of the
    // value and has to stay.
    const Case cases[] = {
        {"\xEF\xBB\xBF/srv/wx.txt", "\xEF\xBB\xBF/srv/wx.txt"},
        {"/srv/wx\t\xCD", "/srv/wx\t\xEF\xBF\xBD"},
        {"/srv/\xCD\xCDwx", "/srv/\xEF\xBF\xBD\xEF\xBF\xBDwx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inFile);
        load("UI-View Path=" + c.inFile + "\n");
        EXPECT_EQ(window.outputPath().toUtf8().toStdString(), c.loaded);
        ASSERT_TRUE(SaveSettings(file, window).ok());
        // From this save on the file holds the replacement characters themselves, so the second
        // load finds valid UTF-8 and changes nothing.
        EXPECT_NE(TempDir::read(file.path).find("UI-View Path=" + c.loaded + "\n"),
                  std::string::npos);
        LoadSettings(file, window);
        EXPECT_EQ(window.outputPath().toUtf8().toStdString(), c.loaded);
    }
}

}  // namespace
}  // namespace thermo
