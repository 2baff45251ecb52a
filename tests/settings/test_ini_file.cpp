/*
 * Runs the INI reader and writer against real files in a temporary folder. A typical test seeds
 * the file with exact bytes, makes one or two ini:: calls, then compares the value read back or
 * the whole file, so a stray change in another line shows up. Reads fall back to the caller's
 * default instead of reporting an error, while writes return a status. The cut to 2047 bytes is
 * tested first on plain strings, then through readString.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "settings/ini_file.h"
#include "tests/support/temp_dir.h"

namespace thermo {
namespace {

using testing::TempDir;

// tmp has to stay above path: members are initialised in declaration order, and path calls
// tmp.file. GoogleTest builds a new fixture for each test, so one that skips TempDir::write starts
// with no file.
struct IniFileTest : ::testing::Test {
    TempDir tmp;
    std::string path = tmp.file("DS18B20.INI");
};

TEST_F(IniFileTest, AWriteChangesOneKeyAndKeepsEverythingElse) {
    // The duplicate Call lines, the comments between keys and the blank lines would catch a writer
    // that parses into a map and prints it again, since that would merge or reorder them.
    TempDir::write(path,
                   "; written by hand\n"
                   "; two lines of file comment\n"
                   "\n"
                   "[Station]\n"
                   "# call sign below\n"
                   "Call=DL1ABC\n"
                   "Call=DL1ABC-2\n"
                   "\n"
                   "[General]\n"
                   "Left=100\n"
                   "; my favourite\n"
                   "Interval=30\n"
                   "Colour=blue\n"
                   "\n"
                   "[Ports]\n"
                   "COM1=/dev/ttyUSB0\n"
                   "; kept at the end\n"
                   "\n"
                   "# really the end\n");
    const std::string before = TempDir::read(path);
    ASSERT_TRUE(ini::writeInteger(path, "General", "Interval", 45).ok());
    std::string want = before;
    want.replace(want.find("Interval=30"), 11, "Interval=45");
    EXPECT_EQ(TempDir::read(path), want);
}

TEST_F(IniFileTest, AWriteCreatesTheFileAndTheSection) {
    ASSERT_TRUE(ini::writeInteger(path, "General", "Left", -5).ok());
    ASSERT_TRUE(ini::writeString(path, "General", "UI-View Path", "/tmp/wx.txt").ok());
    EXPECT_EQ(TempDir::read(path), "[General]\nLeft=-5\nUI-View Path=/tmp/wx.txt\n");

    TempDir::write(path, "[Other]\nk=v\n");
    ASSERT_TRUE(ini::writeInteger(path, "General", "Top", 0).ok());
    // A new section goes to the end of an existing file, with one blank line above it; one that
    // opens the file, as before, has none.
    EXPECT_EQ(TempDir::read(path), "[Other]\nk=v\n\n[General]\nTop=0\n");
}

TEST_F(IniFileTest, NamesCompareWithoutLetterCaseAndKeepTheirSpelling) {
    TempDir::write(path, "[GENERAL]\nleft = 5\nCOM PORT=  3  \n");
    EXPECT_EQ(ini::readInteger(path, "General", "Left", 221), 5);
    EXPECT_EQ(ini::readInteger(path, "general", "com port", 1), 3);
    EXPECT_EQ(ini::readString(path, "General", "COM port", "x"), "3");
    ASSERT_TRUE(ini::writeInteger(path, "General", "COM port", 4).ok());
    const std::string text = TempDir::read(path);
    EXPECT_NE(text.find("[GENERAL]\n"), std::string::npos) << text;
    // Read back as a value, so the key's spelling on the rewritten line is left open. The next
    // check shows that the old line is gone.
    EXPECT_EQ(ini::readInteger(path, "General", "COM port", 1), 4);
    EXPECT_EQ(text.find("COM PORT=  3"), std::string::npos) << text;
}

TEST_F(IniFileTest, TheFirstOfDuplicateKeysIsReadAndTheOnlyOneWritten) {
    TempDir::write(path, "[General]\nLeft=5\nTop=1\nLEFT=7\n[Other]\nx=1\nx=2\n");
    EXPECT_EQ(ini::readInteger(path, "General", "Left", 221), 5);
    ASSERT_TRUE(ini::writeInteger(path, "General", "Left", 9).ok());
    // Readers take the first Left, so the write must land on that line. Changing LEFT=7 instead
    // would report success while the next read still gave 5.
    EXPECT_EQ(TempDir::read(path), "[General]\nLeft=9\nTop=1\nLEFT=7\n[Other]\nx=1\nx=2\n");
    EXPECT_EQ(ini::readInteger(path, "General", "Left", 221), 9);
}

TEST_F(IniFileTest, ASectionThatAppearsTwiceReadsAsOne) {
    TempDir::write(path, "[General]\nLeft=5\n[Other]\nx=1\n[general]\nLeft=7\nTop=3\n");
    EXPECT_EQ(ini::readInteger(path, "General", "Left", 221), 5);
    // Top stands in the second block alone; a reader that stopped after the first [General] would
    // give 180.
    EXPECT_EQ(ini::readInteger(path, "General", "Top", 180), 3);
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(ini::readString(path, "General", "UI-View Path", "none"), "none");
    EXPECT_EQ(ini::readInteger(path, "General", "Left", 221), 221);
    TempDir::write(path, "[Other]\nLeft=5\n[General]\nTop=\n");
    EXPECT_EQ(ini::readInteger(path, "General", "Left", 221), 221);
    EXPECT_EQ(ini::readInteger(path, "General", "Top", 180), 180);  // empty value
    EXPECT_EQ(ini::readString(path, "General", "Top", "x"), "");    // present, empty
    // A path through a regular file, a directory in the file's place.
    EXPECT_EQ(ini::readInteger(path + "/DS18B20.INI", "Other", "Left", 1), 1);
    EXPECT_EQ(ini::readInteger(tmp.path(), "Other", "Left", 1), 1);
}

// What a damaged or odd file does: never a crash, a default where the value
// is unusable, and a later write keeps the user's other sections.
TEST_F(IniFileTest, DamagedFilesReadSafelyAndKeepOtherSectionsOnWrite) {
    std::string junk;
    std::mt19937 random(12345);
    // The seed is fixed and the C++ standard sets the mt19937 sequence, so these 65536 bytes are
    // the same on every run.
    for (int i = 0; i < 64 * 1024; ++i) junk += static_cast<char>(random() & 0xFF);
    const std::string other = "\n[Mine]\nkeep=yes\n";
    struct Case {
        const char* name;
        std::string contents;
        std::int32_t left;  // what Left reads as (default 221)
    };
    // The NUL cases pass a length because a std::string built from a bare literal stops at the
    // first NUL, and one literal is split because \07 would be read as a single octal escape. A
    // line without an equals sign is no key, so Left followed by Left=77 gives 77, whereas an
    // unclosed [General opens no section. The value of over ten million digits fits no integer and
    // gives the default.
    const Case cases[] = {
        {"empty file", "", 221},
        {"only blanks", "\n\n   \r\n\t\n", 221},
        {"binary junk before", junk + "\n[General]\nLeft=77\n" + other, 77},
        {"binary junk after", "[General]\nLeft=77\n" + other + junk, 77},
        {"10 MB line", "[General]\nLeft=77\nnote=" + std::string(10 << 20, 'y') + "\n" + other, 77},
        {"10 MB value of the key", "[General]\nLeft=" + std::string(10 << 20, '7') + "\n" + other,
         221},
        {"NUL inside the value",
         std::string("[General]\nLeft=7\0"
                     "7\nTop=9\n",
                     24) +
             other,
         221},
        {"NUL before the section", std::string("\0\0[General]\nLeft=77\n", 21) + other, 77},
        {"CR LF line ends", "[General]\r\nLeft=77\r\n" + other, 77},
        {"no line end at all", "[General]\nLeft=77", 77},
        {"section never closed", "[General\nLeft=77\n" + other, 221},
        {"key without value line", "[General]\nLeft\nLeft=77\n" + other, 77},
        {"UTF-8 signature", "\xEF\xBB\xBF[General]\nLeft=77\n" + other, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::write(path, c.contents);
        EXPECT_EQ(ini::readInteger(path, "General", "Left", 221), c.left);
        ASSERT_TRUE(ini::writeInteger(path, "General", "Interval", 15).ok());
        EXPECT_EQ(ini::readInteger(path, "General", "Interval", 0), 15);
        if (c.contents.find("[Mine]") != std::string::npos) {
            EXPECT_EQ(ini::readString(path, "Mine", "keep", "lost"), "yes");
        }
    }
}

TEST_F(IniFileTest, TheUtf8SignatureStays) {
    TempDir::write(path, "\xEF\xBB\xBF[General]\nLeft=1\n");
    // If the three signature bytes hid the header, this write would append a second [General] and
    // the comparison below would fail.
    ASSERT_TRUE(ini::writeInteger(path, "General", "Left", 2).ok());
    EXPECT_EQ(TempDir::read(path), "\xEF\xBB\xBF[General]\nLeft=2\n");
}

TEST_F(IniFileTest, AFileOfOnlyCommentsKeepsThemInFront) {
    TempDir::write(path, "; nothing yet\n\n# still nothing\n");
    ASSERT_TRUE(ini::writeInteger(path, "General", "Left", 2).ok());
    EXPECT_EQ(TempDir::read(path), "; nothing yet\n\n# still nothing\n\n[General]\nLeft=2\n");
}

TEST_F(IniFileTest, ALineBreakInAValueCannotAddLines) {
    ASSERT_TRUE(
        ini::writeString(path, "General", "UI-View Path", "/tmp/wx.txt\n[Ports]\r\nCOM1=/dev/sda")
            .ok());
    // Had the line break reached the file, [Ports] would exist and COM1 would read /dev/sda. Each
    // CR and each LF becomes one blank, so the CR LF pair leaves two.
    EXPECT_EQ(ini::readString(path, "Ports", "COM1", "none"), "none");
    EXPECT_EQ(ini::readString(path, "General", "UI-View Path", ""),
              "/tmp/wx.txt [Ports]  COM1=/dev/sda");
}

TEST(CutToBuffer, KeepsAtMost2047BytesAndWholeCharacters) {
    const std::string a2045(2045, 'a');
    const std::string e = "\xC3\xA9";             // é, two bytes
    const std::string euro = "\xE2\x82\xAC";      // €, three bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // 𝄞, four bytes
    struct Case {
        const char* name;
        std::string value;
        std::size_t kept;
    };
    // A character is kept when its last byte is at or before 2047. After 2045 letters the euro
    // sign fills bytes 2046 to 2048, so the cut falls back to 2045. The last two cases have no
    // whole character to protect: 0x80 bytes lack a lead byte and 0xE9 bytes lack continuation
    // bytes, so the cut stays at 2047.
    const Case cases[] = {
        {"short", "abc", 3},
        {"exactly 2047", std::string(2047, 'a'), 2047},
        {"2048", std::string(2048, 'a'), 2047},
        {"10 000", std::string(10000, 'a'), 2047},
        {"two-byte character ends at 2047", a2045 + e + "zz", 2047},
        {"two-byte character split", a2045 + "a" + e, 2046},
        {"three-byte character ends at 2047", std::string(2044, 'a') + euro + "z", 2047},
        {"three-byte character split after one", a2045 + "a" + euro, 2046},
        {"three-byte character split after two", a2045 + euro, 2045},
        {"four-byte character split after three", std::string(2044, 'a') + clef, 2044},
        {"four-byte character split after one", a2045 + "a" + clef, 2046},
        {"four-byte character ends at 2047", std::string(2043, 'a') + clef + "z", 2047},
        {"not UTF-8: cut at the byte", std::string(2100, '\x80'), 2047},
        {"Latin-1 letters: cut at the byte", std::string(2100, '\xE9'), 2047},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = ini::cutToBuffer(c.value);
        EXPECT_EQ(cut.size(), c.kept);
        EXPECT_EQ(cut, c.value.substr(0, c.kept));
    }
}

TEST_F(IniFileTest, AStringValueArrivesCutTo2047Bytes) {
    const std::string longPath = "/" + std::string(3000, 'p');
    ASSERT_TRUE(ini::writeString(path, "General", "UI-View Path", longPath).ok());
    EXPECT_EQ(ini::readString(path, "General", "UI-View Path", ""), longPath.substr(0, 2047));
    // The file itself keeps the whole value.
    EXPECT_NE(TempDir::read(path).find(longPath), std::string::npos);
}

TEST_F(IniFileTest, AWriteKeepsPermissionsAndLeavesNoTemporaryFile) {
    TempDir::write(path, "[General]\nLeft=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(ini::writeInteger(path, "General", "Left", 2).ok());
    // The mask drops the file type and keeps the permission, set-ID and sticky bits. A writer that
    // puts a new file in the old one's place has to carry the mode over.
    EXPECT_EQ(TempDir::mode(path) & 07777, 0640u);
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{"DS18B20.INI"});
}

TEST_F(IniFileTest, ANewFileFollowsTheUmask) {
    const mode_t old = ::umask(027);
    // The umask belongs to the whole process, so it is restored before the ASSERT, which could
    // return early and leave 027 for later tests. 0666 without the bits of 027 is 0640.
    const Status written = ini::writeInteger(path, "General", "Left", 2);
    ::umask(old);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(TempDir::mode(path) & 07777, 0640u);
}

TEST_F(IniFileTest, ASymbolicLinkStaysALink) {
    const std::string real = tmp.file("real.ini");
    TempDir::write(real, "[General]\nLeft=1\n");
    // The target is relative, and the system resolves it from the link's own folder. Renaming a
    // new file onto path would replace the link and leave real.ini at 1.
    ASSERT_EQ(::symlink("real.ini", path.c_str()), 0);
    ASSERT_TRUE(ini::writeInteger(path, "General", "Left", 2).ok());
    EXPECT_TRUE(S_ISLNK(TempDir::mode(path)));
    EXPECT_EQ(TempDir::read(real), "[General]\nLeft=2\n");
}

TEST_F(IniFileTest, SomethingOtherThanAFileIsNeitherReadNorReplaced) {
    // A FIFO must not hang the reader; neither it nor a directory may be
    // replaced by a plain file.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A plain blocking open of a FIFO for reading waits until a writer comes, so a reader that did
    // that would hang here.
    EXPECT_EQ(ini::readInteger(path, "General", "Left", 221), 221);
    const Status fifoWrite = ini::writeInteger(path, "General", "Left", 2);
    ASSERT_FALSE(fifoWrite.ok());
    EXPECT_TRUE(S_ISFIFO(TempDir::mode(path)));

    const std::string dir = tmp.file("dir.ini");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const Status dirWrite = ini::writeInteger(dir, "General", "Left", 2);
    ASSERT_FALSE(dirWrite.ok());
    EXPECT_EQ(dirWrite.error().errnum, EISDIR);
    EXPECT_TRUE(S_ISDIR(TempDir::mode(dir)));
    EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"DS18B20.INI", "dir.ini"}));
}

}  // namespace
}  // namespace thermo
