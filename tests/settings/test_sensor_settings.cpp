// The sensors' names, offsets and choice in the settings file: every line a
// reader may write, good and bad, and the one-key writes that Setup's
// changes make.

#include <gtest/gtest.h>

#include "settings/ini_file.h"
#include "settings/sensor_settings.h"
#include "tests/support/temp_dir.h"

namespace thermo {
namespace {

using testing::TempDir;

// The bytes stand in the order the settings file writes them, so this one is the key
// 28A21C5B01000096. The last byte is the CRC over the first seven; a code made up for a new case
// needs a matching one or its line is refused.
constexpr RomCode kOutdoor{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
constexpr RomCode kIndoor{0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40};

// text goes straight after a [General] key, so it can add more keys there, such as Sensor=, before
// it opens [Sensors].
SensorTableRead readSection(const std::string& text) {
    TempDir dir;
    const std::string path = dir / "DS18B20.INI";
    TempDir::write(path, "[General]\nCOM port=1\n" + text);
    return readSensorTable(path);
}

TEST(SensorSettings, OffsetsAreTheNearestSixteenthWithinTenDegrees) {
    const struct {
        const char* text;
        // Empty means the text must be refused. Otherwise this is degrees times 16, to the nearest
        // whole: 0.1 gives 1.6 and so 2, while -0.0313 gives -0.5008 and so -1. The limit applies
        // to the degrees as written, so 10.0001 is refused although it would round to 160. Four
        // decimals are accepted, the five of 0.00001 are not.
        std::optional<std::int16_t> sixteenths;
        bool rounded;
    } cases[] = {
        {"+0.25", 4, false},       {"0.25", 4, false},     {"-1.5", -24, false},
        {"0", 0, false},           {"+0.0625", 1, false},  {"0.1", 2, true},
        {"0.03", 0, true},         {"-0.0313", -1, true},  {"10", 160, false},
        {"-10.0000", -160, false}, {"10.0001", {}, false}, {"-11", {}, false},
        {"", {}, false},           {"warm", {}, false},    {"0,25", {}, false},
        {"1e1", {}, false},        {"+", {}, false},       {".", {}, false},
        {"0.00001", {}, false},    {"100", {}, false},
    };
    for (const auto& c : cases) {
        const std::optional<ParsedOffset> parsed = parseSensorOffset(c.text);
        // Stops here on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(parsed.has_value(), c.sixteenths.has_value()) << '"' << c.text << '"';
        if (!parsed) continue;
        EXPECT_EQ(parsed->sixteenths, *c.sixteenths) << c.text;
        EXPECT_EQ(parsed->rounded, c.rounded) << c.text;
    }
}

TEST(SensorSettings, GoodLinesAreTakenAndEveryBadOneIsALineAndSkipped) {
    // The offset is what follows the last comma, which lets "Shed, north" keep its own. A bad
    // code, or one that was already taken, settles the matter before the value is judged. That is
    // why Hot,+11 adds no problem line and why the tab in the last line is not reported.
    const SensorTableRead read = readSection(
        "Sensor=Outdoor\n"
        "[Sensors]\n"
        "28a21c5b01000096=Outdoor,+0.25\n"    // lower case is the same code
        "2800000000000140=Indoor\n"           // a name alone
        "28F00D5B01000067=,-0.5\n"            // an offset alone
        "2811223344556656=Shed, north,0.1\n"  // a comma in the name; rounded
        "28A21C5B0100009=Short\n"             // 15 digits
        "28A21C5B0100009G=Letter\n"           // no hex digit
        "28A21C5B01000097=Bad CRC\n"          // CRC fails
        "2800000000000140=Twice\n"            // the first line is taken, silently
        "28F00D5B01000067=Hot,+11\n"          // already named, and out of range anyway
        "280000000000015F=Tab\there,1\n");    // (its CRC fails too)
    // Entries keep the order of the file. A line without a name gives an empty one, and -0.5
    // degrees is -8 sixteenths.
    const std::vector<SensorSetting> expected = {
        {kOutdoor, QStringLiteral("Outdoor"), 4},
        {kIndoor, QStringLiteral("Indoor"), 0},
        {RomCode{0x28, 0xF0, 0x0D, 0x5B, 0x01, 0x00, 0x00, 0x67}, QString(), -8},
        {RomCode{0x28, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x56}, QStringLiteral("Shed, north"), 2},
    };
    EXPECT_EQ(read.table.entries, expected);
    EXPECT_EQ(read.table.chosen, QStringLiteral("Outdoor"));
    // A rounded offset is reported but its line is still taken; the other four lines are dropped.
    const std::vector<std::string> problems = {
        "[Sensors] 2811223344556656=Shed, north,0.1: the offset 0.1 is taken as +0.125, the "
        "nearest sixteenth of a degree",
        "[Sensors] 28A21C5B0100009=Short is not a ROM code of 16 hexadecimal digits: skipped",
        "[Sensors] 28A21C5B0100009G=Letter is not a ROM code of 16 hexadecimal digits: skipped",
        "[Sensors] 28A21C5B01000097=Bad CRC is no ROM code: its CRC does not check: skipped",
        "[Sensors] 280000000000015F=Tab\there,1 is no ROM code: its CRC does not check: skipped",
    };
    EXPECT_EQ(read.problems, problems);
}

TEST(SensorSettings, ValuesThatAreNoNameOrOffsetAreSkippedAlone) {
    // Whatever follows the last comma must be an offset, even if it is empty, so Warm,warm fails
    // as a number and not as a name. The key ends at the first equals sign, which leaves a=b as
    // the value. The row of digits is 65 long, one over the limit.
    const struct {
        const char* value;
        const char* problem;
    } cases[] = {
        {"Hot,+11", "has an offset that is no number of degrees from -10 to +10 such as +0.25"},
        {"Warm,warm", "has an offset that is no number of degrees from -10 to +10 such as +0.25"},
        {"Outdoor,", "has an offset that is no number of degrees from -10 to +10 such as +0.25"},
        {"a=b", "has a name that has an \"=\""},
        {"Bell\a", "has a name that has a control character"},
        {"Esc\x1b[2J", "has a name that has a control character"},
        {"01234567890123456789012345678901234567890123456789012345678901234",
         "has a name that is longer than 64 characters"},
    };
    for (const auto& c : cases) {
        const SensorTableRead read = readSection(std::string("[Sensors]\n2800000000000140=Indoor\n"
                                                             "28A21C5B01000096=") +
                                                 c.value + "\n");
        ASSERT_EQ(read.table.entries.size(), 1u) << c.value;
        EXPECT_EQ(read.table.entries.front().name, QStringLiteral("Indoor"));
        ASSERT_EQ(read.problems.size(), 1u) << c.value;
        EXPECT_EQ(read.problems.front(), std::string("[Sensors] 28A21C5B01000096=") + c.value +
                                             " " + c.problem + ": skipped");
    }
}

TEST(SensorSettings, NoSectionNoChoiceIsTheFirstFound) {
    const SensorTableRead read = readSection("");
    EXPECT_TRUE(read.table.entries.empty());
    EXPECT_TRUE(read.problems.empty());
    // With nothing chosen, the order in which the sensors are passed decides, here Indoor first.
    EXPECT_EQ(read.table.choose({kIndoor, kOutdoor}), kIndoor);
    EXPECT_EQ(read.table.nameOf(kOutdoor), QStringLiteral("28A21C5B01000096"));
}

TEST(SensorSettings, AChangeWritesOnlyItsKeysAndReadsBackTheSame) {
    TempDir dir;
    const std::string path = dir / "DS18B20.INI";
    const std::string before =
        "; mine\n[General]\nCOM port=2\n\n[Sensors]\n"
        "2800000000000140=Indoor\n";
    TempDir::write(path, before);
    const SensorTable was = readSensorTable(path).table;

    SensorTable named = was;
    named.entries.push_back({kOutdoor, QStringLiteral("Garden, north"), 0});
    named.entries.front().offsetSixteenths = -3;
    named.chosen = QStringLiteral("Garden, north");
    // The writer works from the difference between the two tables, so was has to match what the
    // file holds now.
    ASSERT_TRUE(writeSensorChanges(path, was, named).ok());
    // -3 sixteenths is written as -0.1875. The new sensor gets its ",0" because without it the
    // reader would take " north", the text after the last comma, for a bad offset.
    EXPECT_EQ(TempDir::read(path),
              "; mine\n[General]\nCOM port=2\nSensor=Garden, north\n\n"
              "[Sensors]\n2800000000000140=Indoor,-0.1875\n"
              "28A21C5B01000096=Garden, north,0\n");
    const SensorTableRead again = readSensorTable(path);
    EXPECT_EQ(again.table, named);
    EXPECT_TRUE(again.problems.empty());

    // A name taken back empties its line; nothing else moves.
    SensorTable unnamed = named;
    // The line stays with nothing after the equals sign, and the reader takes that as no entry.
    unnamed.entries.erase(unnamed.entries.begin());
    ASSERT_TRUE(writeSensorChanges(path, named, unnamed).ok());
    EXPECT_EQ(readSensorTable(path).table, unnamed);
    EXPECT_NE(TempDir::read(path).find("2800000000000140=\n"), std::string::npos);
}

TEST(SensorSettings, AFailedWriteNamesItsKeyAndLeavesTheFile) {
    TempDir dir;
    const std::string path = dir / "DS18B20.INI";
    TempDir::write(path, "[Sensors]\n");
    SensorTable named;
    named.entries.push_back({kOutdoor, QStringLiteral("Outdoor"), 0});
    // A folder where the file should be cannot be written.
    const Result<void, SensorWriteError> failed = writeSensorChanges(dir.path(), {}, named);
    ASSERT_FALSE(failed.ok());
    // Outdoor is the one difference between the empty table and named, so its code is the key the
    // error must carry.
    EXPECT_EQ(failed.error().key, "28A21C5B01000096");
    EXPECT_EQ(TempDir::read(path), "[Sensors]\n");
}

}  // namespace
}  // namespace thermo

namespace thermo {
namespace {

// The first change on a fresh account: the per-user folder is not there yet.
TEST(SensorSettings, AChangeMakesTheMissingFoldersWhenTheSaveWould) {
    testing::TempDir dir;
    const std::string path = dir / "config/ds18b20-thermometer/DS18B20.INI";
    SensorTable named;
    named.chosen = QStringLiteral("Outdoor");
    // Both folders in path are missing. This call has to fail, or the next could not prove that
    // the added true is what makes them.
    ASSERT_FALSE(writeSensorChanges(path, {}, named).ok()) << "without being asked, none";
    ASSERT_TRUE(writeSensorChanges(path, {}, named, true).ok());
    EXPECT_EQ(readSensorTable(path).table, named);
    EXPECT_EQ(testing::TempDir::mode(dir / "config") & 0777, 0700u);
}

}  // namespace
}  // namespace thermo
