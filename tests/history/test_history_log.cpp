// The log's rows as the program writes them while it measures: on the
// simulated sensor, on the manual clock, across a month's end and the clocks
// going back, with a folder that fails and comes back.

#include <sys/stat.h>

#include "history/csv_format.h"
#include "history/log_reader.h"
#include "tests/history/log_fixture.h"

namespace thermo::testing {
namespace {

constexpr char kSerial[] = "00015B1CA2";  // not the whole serial: Setup adds the rest

// 2026-05-06 05:59:59 UTC, 07:59:59 in a zone two hours east.
constexpr std::int64_t kMay6 = 1778047199;

TEST(HistoryLog, MinutesWith60And1And0ReadingsAndASensorLostForThreeMinutes) {
    LogBench b(kMay6);
    b.wall.offsetAt = [](std::int64_t) { return 7200; };
    b.begin();
    const std::string serial = b.window.esnum().toStdString();
    ASSERT_EQ(serial.substr(2, 10), kSerial);

    // 08:00: 20 readings at -11.0, then 40 at -10.5.
    b.bus.sensor().setTemperature(-11.0);
    b.runSeconds(20);
    b.bus.sensor().setTemperature(-10.5);
    b.runSeconds(40);
    // 08:01: the sensor is there for one cycle only, at -10.125.
    b.bus.sensor().setTemperature(-10.125);
    b.runSeconds(1);
    b.bus.removeSensor();
    b.runSeconds(59);
    // 08:02 to 08:04: lost. 08:05: back, at 20.0625.
    b.runSeconds(180);
    b.bus.sensor().setTemperature(20.0625);
    b.bus.returnSensor();
    b.runSeconds(60);
    // 08:06: measuring on, then the minute is over with nothing more to read.
    b.runSeconds(2);

    const std::vector<std::string> lines = linesOf(b.file("2026-05"));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], kCsvHeader);
    EXPECT_EQ(lines[1],
              "2026-05-06T08:00:00+02:00,-10.6667,-11.0000,-10.5000,60," + serial + ",COM1");
    EXPECT_EQ(lines[2],
              "2026-05-06T08:01:00+02:00,-10.1250,-10.1250,-10.1250,1," + serial + ",COM1");
    // Back after a power cycle: the first cycle of the returning sensor may
    // still read its power-on value or be refused, so only the minute and its
    // lowest value are pinned here.
    ASSERT_EQ(lines.size(), 4u) << "no rows for 08:02 to 08:04";
    EXPECT_EQ(lines[3].substr(0, 25), "2026-05-06T08:05:00+02:00");
    EXPECT_NE(lines[3].find(",20.0625,"), std::string::npos) << lines[3];
    EXPECT_TRUE(b.reports.empty());
    EXPECT_TRUE(b.boxes.shown.empty());
}

TEST(HistoryLog, TheMinuteIsWrittenWhenItEndsAlthoughNoFurtherReadingComes) {
    LogBench b(kMay6);
    b.begin();
    b.runSeconds(30);
    b.window.MStart1Click();  // measuring off: no more readings
    b.runSeconds(29);
    EXPECT_TRUE(b.file("2026-05").empty());
    b.runSeconds(2);
    const auto lines = linesOf(b.file("2026-05"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 25), "2026-05-06T06:00:00+00:00");
    EXPECT_NE(lines[1].find(",30,"), std::string::npos) << lines[1];
}

TEST(HistoryLog, TheLocalMonthsEndStartsANewFile) {
    // 2026-05-31 23:58:59 at +02:00.
    LogBench b(1780264739);
    b.wall.offsetAt = [](std::int64_t) { return 7200; };
    b.begin();
    b.runSeconds(181);

    const auto may = linesOf(b.file("2026-05"));
    const auto june = linesOf(b.file("2026-06"));
    ASSERT_EQ(may.size(), 2u);
    EXPECT_EQ(may[1].substr(0, 25), "2026-05-31T23:59:00+02:00");
    ASSERT_EQ(june.size(), 3u);
    EXPECT_EQ(june[0], kCsvHeader);
    EXPECT_EQ(june[1].substr(0, 25), "2026-06-01T00:00:00+02:00");
    EXPECT_EQ(june[2].substr(0, 25), "2026-06-01T00:01:00+02:00");
}

TEST(HistoryLog, TheClocksGoingBackGiveTwoHoursOfTheSameNameTellApartByTheirOffset) {
    // 2026-10-25 02:58:59 +02:00; at 01:00 UTC local time goes back to 02:00.
    LogBench b(1792889939);
    b.wall.offsetAt = [](std::int64_t utc) { return utc < 1792890000 ? 7200 : 3600; };
    b.begin();
    b.runSeconds(181);

    const auto lines = linesOf(b.file("2026-10"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(0, 25), "2026-10-25T02:59:00+02:00");
    EXPECT_EQ(lines[2].substr(0, 25), "2026-10-25T02:00:00+01:00");
    EXPECT_EQ(lines[3].substr(0, 25), "2026-10-25T02:01:00+01:00");
    const auto rows = readSpan(b.folder(), 1792889940, 1792890120);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].start - rows[0].start, 60);
    EXPECT_EQ(rows[2].start - rows[1].start, 60);
}

TEST(HistoryLog, ATornLastLineIsLeftAndTheNextRowStartsOnALineOfItsOwn) {
    LogBench b(kMay6);
    QDir().mkpath(QString::fromStdString(b.folder()));
    const std::string torn =
        std::string(kCsvHeader) +
        "\n2026-05-06T05:58:00+00:00,20.0000,20.0000,20.0000,60,0000015B1CA2H,COM1"
        "\n2026-05-06T05:59:00+00:00,20.00";
    writeFile(b.folder() + "/2026-05.csv", torn);
    b.begin();
    b.runSeconds(61);

    const std::string text = b.file("2026-05");
    ASSERT_EQ(text.substr(0, torn.size() + 1), torn + "\n");
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].substr(0, 25), "2026-05-06T06:00:00+00:00");
    const auto rows = readSpan(b.folder(), kMay6 - 3600, kMay6 + 3600);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].start, kMay6 + 1 - 120);
    EXPECT_EQ(rows[1].start, kMay6 + 1);
}

TEST(HistoryLog, AnUnwritableFolderIsLoggedOnceMeasuringGoesOnAndTheRowsFollowWhenItIsBack) {
    LogBench b(kMay6);
    // A file where the folder should be: no directory can be made there,
    // whoever runs the test.
    writeFile(b.folder(), "in the way");
    b.begin();
    b.runSeconds(181);
    EXPECT_EQ(b.readings, 181);
    EXPECT_TRUE(b.boxes.shown.empty());
    EXPECT_FALSE(readFile(b.path("wx.txt")).empty()) << "the weather file goes on";
    ASSERT_EQ(b.reports.size(), 1u);
    EXPECT_NE(b.reports[0].find("cannot write " + b.folder() + "/2026-05.csv"), std::string::npos)
        << b.reports[0];
    EXPECT_EQ(b.log->queued().size(), 3u);

    ASSERT_EQ(::unlink(b.folder().c_str()), 0);
    b.runSeconds(60);
    const auto lines = linesOf(b.file("2026-05"));
    ASSERT_EQ(lines.size(), 5u);
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ(lines[1 + m].substr(0, 25), "2026-05-06T06:0" + std::to_string(m) + ":00+00:00");
    ASSERT_EQ(b.reports.size(), 2u);
    EXPECT_NE(b.reports[1].find("again"), std::string::npos) << b.reports[1];
    EXPECT_TRUE(b.log->queued().empty());
}

TEST(HistoryLog, KeepMonthsRemovesTheOldestOlderMonthFileAtStart) {
    struct Case {
        int keepMonths;
        std::vector<std::string> left;
    };
    const std::vector<std::string> months = {"2024-04.csv", "2024-05.csv", "2025-12.csv",
                                             "2026-05.csv"};
    // One month a day at most, the oldest first.
    for (const Case& c :
         {Case{24, {"2024-05.csv", "2025-12.csv", "2026-05.csv"}},
          Case{1, {"2024-05.csv", "2025-12.csv", "2026-05.csv"}}, Case{0, months}}) {
        SCOPED_TRACE(c.keepMonths);
        LogBench b(kMay6);
        b.settings.keepMonths = c.keepMonths;
        QDir().mkpath(QString::fromStdString(b.folder()));
        for (const auto& m : months) writeFile(b.folder() + "/" + m, "x\n");
        // Not ours: kept whatever their age.
        writeFile(b.folder() + "/notes.csv", "x\n");
        writeFile(b.folder() + "/2019-01.csv.bak", "x\n");
        QDir().mkpath(QString::fromStdString(b.folder() + "/2019-02.csv"));
        b.begin();
        QStringList expected;
        for (const auto& m : c.left) expected << QString::fromStdString(m);
        expected << QStringLiteral("2019-01.csv.bak") << QStringLiteral("2019-02.csv")
                 << QStringLiteral("notes.csv");
        expected.sort();
        EXPECT_EQ(QDir(QString::fromStdString(b.folder()))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                  expected);
    }
}

TEST(HistoryLog, DisabledItTouchesNoFileButStillAnnouncesEachMinute) {
    LogBench b(kMay6);
    b.settings.enabled = false;
    b.begin();
    b.runSeconds(121);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(b.folder())));
    ASSERT_EQ(b.announced.size(), 2u);
    EXPECT_EQ(b.announced[1].readings, 60);
}

TEST(HistoryLog, ShutDownWritesThePartMinuteAndARestartsRestIsMergedOnReading) {
    LogBench b(kMay6);
    b.bus.sensor().setTemperature(10.0);
    b.begin();
    b.runSeconds(21);  // 06:00:00 to 06:00:20: 21 readings
    b.log->finish();
    b.bus.sensor().setTemperature(12.0);
    b.runSeconds(39);  // the rest of the minute, as a new run would
    b.log->finish();

    const auto lines = linesOf(b.file("2026-05"));
    ASSERT_EQ(lines.size(), 3u);
    const auto rows = readSpan(b.folder(), kMay6, kMay6 + 3600);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].readings, 60);
    EXPECT_EQ(rows[0].min, 10.0);
    EXPECT_EQ(rows[0].max, 12.0);
    EXPECT_NEAR(rows[0].mean, (21 * 10.0 + 39 * 12.0) / 60, 1e-4);
}

}  // namespace
}  // namespace thermo::testing

namespace thermo::testing {
namespace {

// Two sensors on one bus, as the cycle hands their readings over: each has a
// row of its own for every minute it gave a reading, the minute's rows
// together and in the sensors' order; the window's reading is the chosen one's.
TEST(HistoryLog, TwoSensorsGiveARowEachPerMinute) {
    constexpr RomCode kFirst{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
    constexpr RomCode kSecond{0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40};
    LogBench b(kMay6 - 59);  // 05:59:00 UTC
    b.log = std::make_unique<HistoryLog>(b.cycle, b.wall, b.window, b.settings, b.folder());
    b.log->setReport([&](const std::string& line) { b.reports.push_back(line); });
    b.log->start();
    const auto at = [&](std::int16_t sixteenths, const RomCode& rom) {
        ShownReading reading;
        reading.rawSixteenths = sixteenths;
        reading.time = b.wall.now();
        reading.sensor = rom;
        reading.port = 1;
        return reading;
    };
    // 05:59: both, every second; 06:00: the second one alone after 10 s;
    // 06:01: the first one alone.
    for (int s = 0; s < 180; ++s) {
        const bool first = s < 70 || s >= 120;
        const bool second = s < 120;
        if (first) {
            const ShownReading reading = at(static_cast<std::int16_t>(s < 60 ? 80 : 96), kFirst);
            emit b.cycle.readingAccepted(reading);
            emit b.cycle.sensorReadingAccepted(reading);
        }
        if (second) emit b.cycle.sensorReadingAccepted(at(-8, kSecond));
        b.wall.utcMs += 1000;
        b.log->poll();
    }
    b.log->finish();
    const std::string one = ",0000015B1CA2H,COM1";
    const std::string two = ",010000000000H,COM1";
    const std::vector<std::string> lines = linesOf(b.file("2026-05"));
    ASSERT_EQ(lines.size(), 6u) << b.file("2026-05");
    EXPECT_EQ(lines[0], kCsvHeader);
    EXPECT_EQ(lines[1], "2026-05-06T05:59:00+00:00,5.0000,5.0000,5.0000,60" + one);
    EXPECT_EQ(lines[2], "2026-05-06T05:59:00+00:00,-0.5000,-0.5000,-0.5000,60" + two);
    EXPECT_EQ(lines[3], "2026-05-06T06:00:00+00:00,6.0000,6.0000,6.0000,10" + one);
    EXPECT_EQ(lines[4], "2026-05-06T06:00:00+00:00,-0.5000,-0.5000,-0.5000,60" + two);
    EXPECT_EQ(lines[5], "2026-05-06T06:01:00+00:00,6.0000,6.0000,6.0000,60" + one);
    ASSERT_TRUE(b.log->lastReading());
    EXPECT_EQ(b.log->lastReading()->first, 96);
    EXPECT_TRUE(b.reports.empty());
}

}  // namespace
}  // namespace thermo::testing
