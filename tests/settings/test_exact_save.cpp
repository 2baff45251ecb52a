// A save changes only its own lines, and reading has kept its rules.

#include <gtest/gtest.h>

#include <QDir>
#include <random>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "settings/settings_file.h"
#include "tests/settings/reference_reader.h"
#include "tests/settings/save_diff.h"
#include "tests/support/temp_dir.h"

namespace thermo {
namespace {

using namespace std::string_literals;
using testing::TempDir;

// Checks that saving touches only the lines it must and that reading picks the same values as
// before. The first test gives one key a new value in a text and compares every byte; the second
// saves all six of the program's keys into odd files and lets unexplainedChange judge the
// difference; the third compares the reader with ReferenceReader. They belong together: the writer
// must change the very line the reader takes, or a saved value would not come back.
TEST(WithValue, ChangesOnlyTheKeysLineOrAddsOne) {
    struct Case {
        const char* name;
        // A std::string, because rows made with the s suffix hold NUL bytes, at which a plain
        // literal would be cut off.
        std::string before;
        const char* section;
        const char* key;
        std::string after;
    };
    // A missing key goes behind the last key of the first matching section, not at the section's
    // end: Left lands after Top=1 and before the comment that belongs to [Other]. It takes the
    // line end of the line before it. A new section is set off by a blank line, unless the file
    // already ends with one, as "k=v\n\n" does.
    const Case cases[] = {
        {"the value, keeping the name's spelling, blanks and line end",
         "[general]\r\n  LEFT =  5  \r\nTop=1\r\n", "General", "Left",
         "[general]\r\n  LEFT =  9\r\nTop=1\r\n"},
        {"an empty value", "[General]\nLeft=\n", "General", "Left", "[General]\nLeft=9\n"},
        {"a line without \"=\" is kept, the key added after the last key",
         "[General]\nLeft\nTop=1\n\n[Ports]\n", "General", "Left",
         "[General]\nLeft\nTop=1\nLeft=9\n\n[Ports]\n"},
        {"\"=novalue\" is kept", "[General]\n=novalue\nLeft=1\n", "General", "Left",
         "[General]\n=novalue\nLeft=9\n"},
        {"only the first of duplicate keys", "[General]\nLeft=1\nleft=2\nLeft=3\n", "General",
         "Left", "[General]\nLeft=9\nleft=2\nLeft=3\n"},
        {"the key where it is read, in a repeated section",
         "[General]\nTop=1\n[Other]\nLeft=4\n[GENERAL]\nLeft=5\n", "General", "Left",
         "[General]\nTop=1\n[Other]\nLeft=4\n[GENERAL]\nLeft=9\n"},
        {"a missing key joins the first header of a repeated section",
         "[General]\nTop=1\n; about Other\n[Other]\nx=1\n[General]\nOn Top=0\n", "General", "Left",
         "[General]\nTop=1\nLeft=9\n; about Other\n[Other]\nx=1\n[General]\nOn Top=0\n"},
        {"keys after a \"[\" line without \"]\" stay in the section before it",
         "[General]\nTop=1\n[Station\nLeft=5\n", "General", "Left",
         "[General]\nTop=1\n[Station\nLeft=9\n"},
        {"NUL bytes are kept", "[General]\nNote=a\0b\nLeft=5\0\n\0"s, "General", "Left",
         "[General]\nNote=a\0b\nLeft=9\n\0"s},
        {"lines ended by CR alone", "[General]\rLeft=5\rTop=1", "General", "Interval",
         "[General]\rLeft=5\rTop=1\rInterval=9\r"},
        {"lines with different ends: the new one ends like the line before it",
         "[General]\rLeft=1\n\n[Other]\r\n", "General", "Top",
         "[General]\rLeft=1\nTop=9\n\n[Other]\r\n"},
        {"a new section after a last line ended by CR alone", "[Other]\nk=v\r", "General", "Left",
         "[Other]\nk=v\r\r[General]\nLeft=9\n"},
        {"a header right at the end without a line end", "[Other]\nx=1\n[General]", "General",
         "Left", "[Other]\nx=1\n[General]\nLeft=9\n"},
        {"a new section after a last line without its end", "[Other]\r\nk=v", "General", "Left",
         "[Other]\r\nk=v\r\n\r\n[General]\r\nLeft=9\r\n"},
        {"a new section after a blank last line", "[Other]\nk=v\n\n", "General", "Left",
         "[Other]\nk=v\n\n[General]\nLeft=9\n"},
        {"an empty file", "", "General", "Left", "[General]\nLeft=9\n"},
        {"the signature stays in front", "\xEF\xBB\xBFLeft=1\n[General]\n", "General", "Left",
         "\xEF\xBB\xBFLeft=1\n[General]\nLeft=9\n"},
        {"comments that look like keys are not keys", "[General]\n;Left=1\n# Left=2\n", "General",
         "Left", "[General]\nLeft=9\n;Left=1\n# Left=2\n"},
        {"text after a header's \"]\"", "[ General ] ; main\nLeft=1\n", "General", "Left",
         "[ General ] ; main\nLeft=9\n"},
        {"the unnamed section at the top", "Top=1\n[General]\nLeft=1\n", "", "Left",
         "Top=1\nLeft=9\n[General]\nLeft=1\n"},
        {"the unnamed section, empty", "\xEF\xBB\xBF[General]\n", "", "Left",
         "\xEF\xBB\xBFLeft=9\n[General]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ini::withValue(c.before, c.section, c.key, "9"), c.after);
        // What was written is what is read.
        testing::TempDir tmp;
        const std::string path = tmp.file("x.ini");
        TempDir::write(path, c.after);
        // The file holds the expected text, not the writer's result, so the reader is tested on
        // its own. With Left=9, left=2 and Left=3 it must return the first. The default differs
        // from 9, so a key that is not found fails.
        EXPECT_EQ(ini::readString(path, c.section, c.key, "(missing)"), "9");
    }
}

// The same seed gives the same bytes on every platform, because the standard fixes the sequence of
// mt19937; a failing file can be made again. The low byte is taken directly, since the results of
// the standard distributions may differ between libraries. Any byte can occur, line ends, brackets
// and NULs included.
std::string binaryJunk(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(random() & 0xFF);
    return bytes;
}

// The six values a save writes, gathered so that one comparison covers them all. The first four
// are all int, so a changed order here would still compile in the brace lists below and mix up the
// values.
struct Saved {
    int left, top, port, interval;
    std::string path;
    bool onTop;
    bool operator==(const Saved&) const = default;
};

// Starts from a fresh state and window, so what it returns comes from the file or the defaults and
// never from the window that saved. The port is read from the state, which LoadSettings reaches
// through the window.
Saved load(const std::string& path) {
    ThermometerState state;
    WindowState window(state);
    LoadSettings(SettingsFile{path}, window);
    return {window.left(),
            window.top(),
            state.SavedPort,
            window.intervalValue(),
            window.outputPath().toStdString(),
            window.alwaysOnTopChecked()};
}

// The odd files users and editors make: one save of all six keys changes
// only their lines, the values load back as saved, and a second save
// changes nothing.
TEST(ExactSave, EveryOtherByteOfTheFileStays) {
    // Has CR LF ends and is also put into files that otherwise use LF, so a save that made the
    // line ends uniform would be noticed.
    const std::string station = "[Station]\r\nCall=DL1ABC-13\r\n; my comment\r\n";
    const std::vector<std::pair<const char*, std::string>> files = {
        {"no file", ""},
        {"hand-written",
         "; mine\n[General]\nLeft = 5\nTop=6 \n; the port\nCOM port=2\nColour=blue\n\n" + station},
        {"lines without \"=\" and \"=novalue\" lines",
         "[General]\nLeft\n=novalue\nTop=1\njust text\n[Ports]\nCOM1\n=x\n"},
        {"duplicate keys and sections", "[General]\nInterval=5\nInterval=9\n" + station +
                                            "[general]\nTop=44\nTop=45\nCOM port=0\n"},
        {"keys after an unclosed \"[\" header",
         "[General]\nTop=1\n[Station\nCall=DL1ABC\nLeft=3\n[Ports]\nCOM1=/dev/ttyUSB0\n"},
        {"NUL bytes", "[General]\0\nLeft=7\0 7\nTop=9\n\0\0[Ports]\nCOM1=/dev/tty\0S0\n"s},
        {"CR LF, LF and CR mixed", "[General]\r\nLeft=1\nTop=2\rInterval=3\r\n" + station},
        {"no line end at the end", "[Other]\nk=v"},
        {"a UTF-8 signature and a key named like it",
         "\xEF\xBB\xBF[\n\xEF\xBB\xBFLeft=0p0\r\nLeft=100\r\n[General]\r\nCOM port=3\r\n"},
        {"4096 bytes of binary junk", binaryJunk(4096, 1)},
        {"binary junk around the section",
         binaryJunk(700, 2) + "\n[General]\nLeft=77\n" + binaryJunk(700, 3)},
    };
    for (const auto& [name, contents] : files) {
        SCOPED_TRACE(name);
        TempDir tmp;
        const SettingsFile file{tmp.file("DS18B20.INI")};
        // For "no file" the path stays absent and the save has to create it; its empty contents
        // then serve as the old text in the comparison.
        if (std::string(name) != "no file") TempDir::write(file.path, contents);
        ThermometerState state;
        WindowState window(state);
        // Loading comes first so that the on-top setting, which is not changed below, is saved
        // back as the file had it.
        LoadSettings(file, window);
        window.setLeft(300);
        // A negative position must survive being written as text and read again.
        window.setTop(-20);
        state.SavedPort = 4;
        window.setOutputPath(QStringLiteral("/home/ham/UI-View/wx.txt"));
        window.setIntervalValue(30);

        ASSERT_TRUE(SaveSettings(file, window).ok());
        const std::string once = TempDir::read(file.path);
        const auto change = testing::unexplainedChange(contents, once);
        // The message is built only when the check fails, that is when change holds a text, so the
        // dereference never meets an empty optional.
        EXPECT_FALSE(change.has_value()) << *change;
        EXPECT_EQ(load(file.path), (Saved{300, -20, 4, 30, "/home/ham/UI-View/wx.txt",
                                          window.alwaysOnTopChecked()}));
        // Every key now has its line, so the same values must give the same bytes. A writer that
        // added a blank line or another [General] each time would pass the first comparison and
        // fail this one.
        ASSERT_TRUE(SaveSettings(file, window).ok());
        EXPECT_EQ(TempDir::read(file.path), once);
        // Nothing but the settings file may remain in the directory, such as a temporary file used
        // while writing.
        EXPECT_EQ(tmp.entries(), std::vector<std::string>{"DS18B20.INI"});
    }
}

// The reader finds, for every key, what the reference reader (SimpleIni)
// finds: the files of the table above, the fuzzer's corpus, and some more.
TEST(ReadingRules, MatchTheReferenceReader) {
    std::vector<std::string> files = {
        "[General]\nLeft=1\n[general]\nLeft=2\nTop= 3 \t\n",
        "Left=1\n[]\nTop=2\n[ ]\nCOM port=3\n",
        "  [General]  trailing\n\tLeft\t=\t5\t\n   ;Top=1\n  #Top=2\n",
        "[Gen]eral]\nLeft=1\n[Gen\0eral]\nTop=2\n"s,
        "[General]\nLeft=a=b\n==x\n = y\n[x=y]\nz=1\n",
        "; file comment\n; more\n\n; entry comment\n[General]\nLeft=1\n; trailing\n",
        "[General]\rLeft=1\r\rTop=2\n\rInterval=3",
        "\xEF\xBB\xBF\xEF\xBB\xBF[General]\nLeft=1\n",
        "[General\nLeft=1\n[Other]]\nTop=2\n",
        binaryJunk(20000, 4),
    };
    const QDir corpus(QStringLiteral(THERMO_SETTINGS_CORPUS));
    for (const QString& name : corpus.entryList(QDir::Files))
        files.push_back(TempDir::read(corpus.filePath(name).toStdString()));
    // Ten files are listed above, so more than ten means that the corpus gave at least one. A
    // wrong path yields an empty list rather than an error, and the test would otherwise pass
    // without the corpus.
    ASSERT_GT(files.size(), 10u);

    TempDir tmp;
    const std::string path = tmp.file("x.ini");
    for (const std::string& text : files) {
        SCOPED_TRACE(text.substr(0, 60));
        TempDir::write(path, text);
        // The reference parses the text in memory, while the program's reader gets the same bytes
        // through the file.
        const testing::ReferenceReader reference(text);
        ASSERT_TRUE(reference.loaded());
        auto keys = reference.keys();
        // The reference lists only keys it has found. Adding the program's own six also tests the
        // other direction: where the reference finds nothing, the reader must find nothing. A key
        // listed twice is merely checked twice.
        for (const char* own : {"Left", "Top", "COM port", "UI-View Path", "Interval", "On Top"})
            keys.emplace_back("General", own);
        for (const auto& [section, key] : keys) {
            const auto want = reference.value(section, key);
            // The same marker stands for a missing key on both sides. It starts with a control
            // character so that it is hard to confuse with a real value, and an empty value stays
            // distinct from a missing one.
            EXPECT_EQ(ini::readString(path, section, key, "\x01(missing)", 1 << 30),
                      want.value_or("\x01(missing)"))
                << "[" << section << "] " << key;
        }
    }
}

}  // namespace
}  // namespace thermo
