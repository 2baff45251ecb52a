// The history window over a fixture log, offscreen: the span's lowest and
// highest with their times, a gap left open, the span switched and kept,
// and new minutes followed.

#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <QRadioButton>
#include <functional>

#include "history/csv_format.h"
#include "tests/ui/program_fixture.h"
#include "ui/history_window.h"

namespace thermo::testing {
namespace {

// The fixture's wall clock stands at 2024-05-06 07:08:09 UTC.
constexpr std::int64_t kNow = 1714979289;
constexpr std::int64_t kDayStart = kNow - 86400;
constexpr std::int64_t kGapFrom = 1714946400;  // 2024-05-05 22:00 UTC
constexpr std::int64_t kGapTo = kGapFrom + 31 * 60;
constexpr std::int64_t kLowestAt = 1714969020;    // 2024-05-06 04:17 UTC
constexpr std::int64_t kHighestAt = 1714917780;   // 2024-05-05 14:03 UTC
constexpr std::int64_t kWeekOnlyAt = 1714651200;  // 2024-05-02 12:00 UTC
constexpr char kSensor[] = "0000015B1CA2H";

MinuteRow fixtureRow(std::int64_t start, double mean, double min, double max) {
    MinuteRow r;
    r.start = start;
    r.utcOffset = 7200;
    r.mean = mean;
    r.min = min;
    r.max = max;
    r.readings = 60;
    r.sensor = kSensor;
    r.port = "COM1";
    return r;
}

struct HistoryWindowFixture : ProgramFixture {
    HistoryWindowFixture() {
        // Day and month names as these tests spell them, whatever the desktop's language.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        writeFile(settingsPath(), "[Log]\nFolder=log\n");
        QDir().mkpath(QString::fromStdString(path("log")));
        std::string text = std::string(kCsvHeader) + "\n";
        text += formatRow(fixtureRow(kWeekOnlyAt, -19.5, -20.0, -19.0)) + "\n";
        for (std::int64_t t = kDayStart - kDayStart % 60 + 120; t < kNow - 60; t += 60) {
            if (t >= kGapFrom && t < kGapTo) continue;
            double min = 9.5, max = 10.5, mean = 10.0;
            if (t == kLowestAt) min = -3.25;
            if (t == kHighestAt) max = 18.5;
            text += formatRow(fixtureRow(t, mean, min, max)) + "\n";
        }
        writeFile(path("log/2024-05.csv"), text);
        start();
        program->MHistory1Click();
    }
    HistoryWindow& history() { return *program->historyWindow(); }
};

TEST(HistoryWindow, ShowsTheDaysLowestAndHighestWithTheirTimesAndLeavesTheGapOpen) {
    HistoryWindowFixture f;
    HistoryWindow& w = f.history();
    ASSERT_TRUE(w.isVisible());
    EXPECT_TRUE(w.dayButton()->isChecked());

    const SpanView& v = w.view();
    ASSERT_TRUE(v.lowest && v.highest);
    EXPECT_EQ(v.lowest->celsius, -3.25);
    EXPECT_EQ(v.lowest->start, kLowestAt);
    EXPECT_EQ(v.highest->celsius, 18.5);
    EXPECT_EQ(v.highest->start, kHighestAt);
    // The thermometer's tenths (truncated), at the station's own time.
    EXPECT_TRUE(w.lowestLabel()->text().contains(QStringLiteral("-3.2 °C")))
        << w.lowestLabel()->text().toStdString();
    EXPECT_TRUE(w.lowestLabel()->text().contains(QStringLiteral("6 May, 06:17")))
        << w.lowestLabel()->text().toStdString();
    EXPECT_TRUE(w.highestLabel()->text().contains(QStringLiteral("18.5 °C")));
    EXPECT_TRUE(w.highestLabel()->text().contains(QStringLiteral("5 May, 16:03")));

    ASSERT_EQ(v.runs.size(), 2u) << "one gap, two runs";
    EXPECT_EQ(v.runs[0].back().start, kGapFrom - 60);
    EXPECT_EQ(v.runs[1].front().start, kGapTo);
    // Each run is a band and a line.
    EXPECT_EQ(w.chartView()->chart()->series().size(), 4);

    // For a look at it: THERMO_HISTORY_PNG=/tmp/history.png
    if (const QByteArray png = qgetenv("THERMO_HISTORY_PNG"); !png.isEmpty()) {
        EXPECT_TRUE(w.grab().save(QString::fromLocal8Bit(png)));
    }
}

TEST(HistoryWindow, TheWeekReachesFurtherBackAndTheSpanAndSizeAreKept) {
    HistoryWindowFixture f;
    HistoryWindow& w = f.history();
    w.weekButton()->click();
    EXPECT_EQ(w.span(), Span::Week);
    ASSERT_TRUE(w.view().lowest);
    EXPECT_EQ(w.view().lowest->celsius, -20.0);
    EXPECT_TRUE(w.lowestLabel()->text().contains(QStringLiteral("2 May, 14:00")));
    // The week is drawn in five-minute buckets; the gap of 31 minutes stays.
    EXPECT_EQ(w.view().runs.size(), 3u);

    w.resize(800, 500);
    w.close();
    EXPECT_EQ(ini::readInteger(f.settingsPath(), "Log", "Span", 0), 168);
    EXPECT_EQ(ini::readInteger(f.settingsPath(), "Log", "Width", 0), 800);
    EXPECT_EQ(ini::readInteger(f.settingsPath(), "Log", "Height", 0), 500);
    EXPECT_EQ(ini::readString(f.settingsPath(), "Log", "Folder", ""), "log");
}

TEST(HistoryWindow, FollowsANewMinuteWhileOpen) {
    HistoryWindowFixture f;
    HistoryWindow& w = f.history();
    const std::size_t before = w.view().minutes;
    emit f.program->historyLog()->rowClosed(fixtureRow(kNow - kNow % 60 - 60, 11.0, 10.0, 12.0));
    EXPECT_EQ(w.view().minutes, before + 1);
    EXPECT_EQ(w.view().runs.back().back().start, kNow - kNow % 60 - 60);
}

TEST(HistoryWindow, ASensorThatKeepsDroppingOutIsDrawnCoarserButItsExtremesStayExact) {
    ProgramFixture f;
    writeFile(f.settingsPath(), "[Log]\nFolder=log\n");
    QDir().mkpath(QString::fromStdString(f.path("log")));
    std::string text = std::string(kCsvHeader) + "\n";
    int i = 0;
    std::size_t written = 0;
    for (std::int64_t t = kDayStart - kDayStart % 60 + 120; t < kNow - 60; t += 60, ++i) {
        if (i % 2 == 1) continue;
        ++written;
        text += formatRow(fixtureRow(t, 1.0, t == kLowestAt - 60 ? -7.5 : 0.5, 1.5)) + "\n";
    }
    writeFile(f.path("log/2024-05.csv"), text);
    f.start();
    f.program->MHistory1Click();
    const SpanView& v = f.program->historyWindow()->view();
    EXPECT_LE(v.runs.size(), 120u);
    EXPECT_EQ(v.minutes, written);
    ASSERT_TRUE(v.lowest);
    EXPECT_EQ(v.lowest->celsius, -7.5);
    EXPECT_EQ(v.lowest->start, kLowestAt - 60);
}

TEST(HistoryProgram, LogsWhatItMeasuresAndWritesThePartMinuteAtExitWithTheWindowsSize) {
    ProgramFixture f;
    writeFile(f.settingsPath(), "[Log]\nFolder=log\n");
    f.bus.sensor().setTemperature(25.0625);
    f.start();
    ASSERT_TRUE(f.window().timer1Enabled());
    f.tick(50);  // ten readings; the fixture's clock stands at 07:08:09 UTC
    f.program->MHistory1Click();
    f.program->historyWindow()->resize(640, 400);
    f.program->FormClose();

    const std::string text = readFile(f.path("log/2024-05.csv"));
    EXPECT_EQ(text, std::string(kCsvHeader) +
                        "\n2024-05-06T07:08:00+00:00,25.0625,25.0625,25.0625,10," +
                        f.window().esnum().toStdString() + ",COM1\n");
    EXPECT_EQ(ini::readInteger(f.settingsPath(), "Log", "Width", 0), 640);
}

TEST(HistoryWindow, AnEmptyLogSaysSo) {
    ProgramFixture f;
    f.writeSettings({});
    f.start();
    f.program->MHistory1Click();
    HistoryWindow& w = *f.program->historyWindow();
    EXPECT_TRUE(w.view().runs.empty());
    EXPECT_EQ(w.lowestLabel()->text(), QStringLiteral("No readings in this span"));
}

}  // namespace
}  // namespace thermo::testing

namespace thermo::testing {
namespace {

// Whatever stands in the log folder under the month's name, the window opens
// at once and says it has no readings: it never waits on a FIFO, never reads
// /dev/zero, never aborts on a folder.
TEST(HistoryWindow, OpensOverWhatIsNoMonthFile) {
    struct Case {
        const char* name;
        std::function<int(const std::string& file)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& file) { return ::mkfifo(file.c_str(), 0644); }},
        {"a folder", [](const std::string& file) { return ::mkdir(file.c_str(), 0755); }},
        {"a link to /dev/zero",
         [](const std::string& file) { return ::symlink("/dev/zero", file.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFixture f;
        writeFile(f.settingsPath(), "[Log]\nFolder=log\n");
        QDir().mkpath(QString::fromStdString(f.path("log")));
        ASSERT_EQ(c.make(f.path("log/2024-05.csv")), 0);
        f.start();
        f.program->MHistory1Click();
        HistoryWindow& w = *f.program->historyWindow();
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.view().runs.empty());
        EXPECT_EQ(w.lowestLabel()->text(), QStringLiteral("No readings in this span"));
    }
}

}  // namespace
}  // namespace thermo::testing
