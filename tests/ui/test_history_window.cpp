// The history window over a fixture log, offscreen: the span's lowest and
// highest with their times, a gap left open, the span switched and kept,
// new minutes followed, every sensor of the port with its changes marked,
// the mouse's readout, the two saves, the keyboard and "Now".

#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QtCharts/QLegendMarker>
#include <algorithm>
#include <functional>

#include "history/csv_format.h"
#include "history/log_reader.h"
#include "state/rom_code_text.h"
#include "state/sensor_table.h"
#include "tests/ui/program_fixture.h"
#include "ui/history_window.h"
#include "ui/translations.h"

namespace thermo::testing {
namespace {

// The fixture's wall clock stands at 2024-05-06 07:08:09 UTC.
constexpr std::int64_t kNow = 1714979289;
// The span is the 24 hours up to kNow, so it opens at 07:08:09 UTC on 5 May, nine seconds into a
// minute. The loops below round that down before they step by whole minutes.
constexpr std::int64_t kDayStart = kNow - 86400;
constexpr std::int64_t kGapFrom = 1714946400;  // 2024-05-05 22:00 UTC
// The gap is half open: the 31 minutes from 22:00 to 22:30 get no row, and the row at kGapTo
// itself, 22:31, is there again.
constexpr std::int64_t kGapTo = kGapFrom + 31 * 60;
// This and the highest stand on whole minutes, because the fixture picks their rows by comparing
// the start for equality; a time off the minute grid would match no row.
constexpr std::int64_t kLowestAt = 1714969020;    // 2024-05-06 04:17 UTC
constexpr std::int64_t kHighestAt = 1714917780;   // 2024-05-05 14:03 UTC
// More than three days before kNow: outside the day's span but inside the week's, so its low value
// tells the two spans apart.
constexpr std::int64_t kWeekOnlyAt = 1714651200;  // 2024-05-02 12:00 UTC
constexpr char kSensor[] = "0000015B1CA2H";

// A minute on kSensor and COM1, which callers overwrite for other sensors and ports. The offset of
// 7200 seconds puts the station two hours ahead of UTC, so a start of 04:17 UTC is expected on the
// labels as 06:17.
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

// Settings and log are on disk before start(), and the history window is already open when the
// constructor returns, so a test can go straight to history().
struct HistoryWindowFixture : ProgramFixture {
    // Day and month names as these tests spell them, whatever the desktop's language.
    explicit HistoryWindowFixture(const QLocale& locale = QLocale(QLocale::English,
                                                                  QLocale::UnitedKingdom)) {
        // The default locale belongs to the whole process and outlives the fixture's windows, so
        // it is set anew here, ahead of start(), rather than taken from whatever an earlier test
        // left.
        QLocale::setDefault(locale);
        writeFile(settingsPath(), "[Log]\nFolder=log\n");
        QDir().mkpath(QString::fromStdString(path("log")));
        std::string text = std::string(kCsvHeader) + "\n";
        text += formatRow(fixtureRow(kWeekOnlyAt, -19.5, -20.0, -19.0)) + "\n";
        // Rounding down gives 07:08:00 and the 120 seconds make 07:10:00 the first row, inside the
        // span. The last is 07:07:00, since 07:08:00 is not below kNow - 60. That makes 1438
        // minutes, less the 31 of the gap.
        for (std::int64_t t = kDayStart - kDayStart % 60 + 120; t < kNow - 60; t += 60) {
            if (t >= kGapFrom && t < kGapTo) continue;
            double min = 9.5, max = 10.5, mean = 10.0;
            // One bound moves and the mean stays at 10.0, so the window can find the extremes only
            // in the rows' own min and max, not in their means.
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
    // The last minute before the gap is 21:59 UTC and the first one after it 22:31; neither run
    // may reach into the gap.
    EXPECT_EQ(v.runs[0].back().start, kGapFrom - 60);
    EXPECT_EQ(v.runs[1].front().start, kGapTo);
    // Each run is a band and a line.
    EXPECT_EQ(w.chartView()->chart()->series().size(), 4);

    // For a look at it: THERMO_HISTORY_PNG=/tmp/history.png
    if (const QByteArray png = qgetenv("THERMO_HISTORY_PNG"); !png.isEmpty()) {
        // Reached with the variable set to a path; an ordinary run writes no picture.
        EXPECT_TRUE(w.grab().save(QString::fromLocal8Bit(png)));
    }
}

TEST(HistoryWindow, TheWeekReachesFurtherBackAndTheSpanAndSizeAreKept) {
    HistoryWindowFixture f;
    HistoryWindow& w = f.history();
    w.weekButton()->click();
    EXPECT_EQ(w.span(), Span::Week);
    ASSERT_TRUE(w.view().lowest);
    // The lone row of 2 May has -20.0 as its min, below the day's -3.25, so the lowest changes
    // with the span.
    EXPECT_EQ(w.view().lowest->celsius, -20.0);
    EXPECT_TRUE(w.lowestLabel()->text().contains(QStringLiteral("2 May, 14:00")));
    // The week is drawn in five-minute buckets; the gap of 31 minutes stays.
    EXPECT_EQ(w.view().runs.size(), 3u);

    // The size is changed before close(), and the file is read after it, because closing is what
    // has to store the span and the size.
    w.resize(800, 500);
    w.close();
    // The span is stored in hours: 7 * 24 = 168.
    EXPECT_EQ(ini::readInteger(f.settingsPath(), "Log", "Span", 0), 168);
    EXPECT_EQ(ini::readInteger(f.settingsPath(), "Log", "Width", 0), 800);
    EXPECT_EQ(ini::readInteger(f.settingsPath(), "Log", "Height", 0), 500);
    // The window writes its keys into the same [Log] section, and the folder the user chose there
    // has to survive that.
    EXPECT_EQ(ini::readString(f.settingsPath(), "Log", "Folder", ""), "log");
}

TEST(HistoryWindow, FollowsANewMinuteWhileOpen) {
    HistoryWindowFixture f;
    HistoryWindow& w = f.history();
    // Taken as a number before the signal, since the view changes under it.
    const std::size_t before = w.view().minutes;
    // The signal is emitted by hand in place of a minute of measuring. The row starts at 07:07:00
    // UTC, which is also the start of the last row in the fixture's file, so it is the count that
    // shows a minute arriving.
    emit f.program->historyLog()->rowClosed(fixtureRow(kNow - kNow % 60 - 60, 11.0, 10.0, 12.0));
    EXPECT_EQ(w.view().minutes, before + 1);
    EXPECT_EQ(w.view().runs.back().back().start, kNow - kNow % 60 - 60);
}

TEST(HistoryWindow, ASensorThatKeepsDroppingOutIsDrawnCoarserButItsExtremesStayExact) {
    // The plain fixture, because this test needs a log with different holes from the one
    // HistoryWindowFixture writes.
    ProgramFixture f;
    writeFile(f.settingsPath(), "[Log]\nFolder=log\n");
    QDir().mkpath(QString::fromStdString(f.path("log")));
    std::string text = std::string(kCsvHeader) + "\n";
    int i = 0;
    std::size_t written = 0;
    // i counts minutes, not rows. It advances in the loop's header so that the continue below
    // moves it on as well.
    for (std::int64_t t = kDayStart - kDayStart % 60 + 120; t < kNow - 60; t += 60, ++i) {
        if (i % 2 == 1) continue;
        ++written;
        // The low value sits one minute before kLowestAt on purpose: counted from the first row,
        // kLowestAt is minute 1267, an odd one that is skipped, while 1266 is written.
        text += formatRow(fixtureRow(t, 1.0, t == kLowestAt - 60 ? -7.5 : 0.5, 1.5)) + "\n";
    }
    writeFile(f.path("log/2024-05.csv"), text);
    f.start();
    f.program->MHistory1Click();
    const SpanView& v = f.program->historyWindow()->view();
    // Of the 1438 minutes 719 are written, each with a hole beside it. Broken at every hole the
    // curve would fall into 719 runs; coarser drawing has to bring that to 120 at most.
    EXPECT_LE(v.runs.size(), 120u);
    // Coarser drawing must not lose count of the minutes behind it: all 719 still make up the
    // view.
    EXPECT_EQ(v.minutes, written);
    ASSERT_TRUE(v.lowest);
    EXPECT_EQ(v.lowest->celsius, -7.5);
    EXPECT_EQ(v.lowest->start, kLowestAt - 60);
}

TEST(HistoryProgram, LogsWhatItMeasuresAndWritesThePartMinuteAtExitWithTheWindowsSize) {
    ProgramFixture f;
    writeFile(f.settingsPath(), "[Log]\nFolder=log\n");
    // 25.0625 is 401 sixteenths of a degree, a value the sensor can give exactly, so the mean, min
    // and max in the log come out as the same text.
    f.bus.sensor().setTemperature(25.0625);
    f.start();
    ASSERT_TRUE(f.window().timer1Enabled());
    f.tick(50);  // ten readings; the fixture's clock stands at 07:08:09 UTC
    f.program->MHistory1Click();
    f.program->historyWindow()->resize(640, 400);
    // With the clock standing still the minute 07:08 cannot run out, so its row of ten readings
    // has to come from the closing, which also stores the size of the history window still open.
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
    // The label for the lowest value doubles as the place for this message when the span has no
    // rows.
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
        // Returns what the system call returns, 0 for success, so the test can stop if the
        // obstacle itself could not be made.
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
        // A new fixture for each case, because the obstacles all take the same file name in the
        // log folder.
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

namespace thermo::testing {
namespace {

constexpr char kNewSensor[] = "00000266D0E4H";
// 06:08:00 UTC, or 08:08 at the station. It has to be a whole minute, as the tests expect a change
// to carry exactly the start of the new sensor's first row.
constexpr std::int64_t kSwapAt = kNow - kNow % 60 - 3600;  // an hour ago

// A week on the old sensor up to an hour ago, then the new one, on COM1;
// another copy's sensor on COM2 in the same folder, far warmer.
struct SwapFixture : ProgramFixture {
    // The rows run from 07:10 UTC on 5 May to 07:07 on 6 May without a gap, two for each minute:
    // one for COM1 and one for COM2.
    SwapFixture() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        writeFile(settingsPath(), "[Log]\nFolder=log\n");
        QDir().mkpath(QString::fromStdString(path("log")));
        std::string text = std::string(kCsvHeader) + "\n";
        for (std::int64_t t = kDayStart - kDayStart % 60 + 120; t < kNow - 60; t += 60) {
            MinuteRow row = fixtureRow(t, 10.0, 9.5, 10.5);
            if (t >= kSwapAt) {
                row.sensor = kNewSensor;
                // A flat 12.0 lies above the old sensor's 10.5, so the highest value of COM1 must
                // come from the new sensor and the lowest, 9.5, from the old one.
                row.mean = row.min = row.max = 12.0;
            }
            text += formatRow(row) + "\n";
            // With a max of 30.5 this port would take over the highest value if its rows were let
            // into the view.
            MinuteRow other = fixtureRow(t, 30.0, 29.5, 30.5);
            other.sensor = "000000AAAAAAH";
            other.port = "COM2";
            text += formatRow(other) + "\n";
        }
        writeFile(path("log/2024-05.csv"), text);
        start();
        program->MHistory1Click();
    }
    HistoryWindow& history() { return *program->historyWindow(); }
};

TEST(HistoryWindow, ShowsEverySensorOfThePortWithTheChangeMarkedAndNoOtherPort) {
    SwapFixture f;
    HistoryWindow& w = f.history();
    const SpanView& v = w.view();
    // The old sensor's day stays in view beside the new one's hour.
    ASSERT_TRUE(v.lowest && v.highest);
    EXPECT_EQ(v.lowest->celsius, 9.5);
    EXPECT_EQ(v.highest->celsius, 12.0) << "COM2's copy is not this thermometer";
    ASSERT_EQ(w.sensorChangesShown().size(), 1u);
    const SensorChange& change = w.sensorChangesShown()[0];
    EXPECT_EQ(change.start, kSwapAt);
    EXPECT_EQ(change.before, kSensor);
    EXPECT_EQ(change.after, kNewSensor);
    // isVisibleTo asks whether the label itself was hidden, apart from whether the window is on
    // the screen at the moment.
    EXPECT_TRUE(w.changesLabel()->isVisibleTo(&w));
    EXPECT_TRUE(w.changesLabel()->text().contains(QString::fromLatin1(kSensor)));
    EXPECT_TRUE(w.changesLabel()->text().contains(QString::fromLatin1(kNewSensor)));
    EXPECT_TRUE(w.changesLabel()->text().contains(QStringLiteral("Mon 6 May, 08:08")))
        << w.changesLabel()->text().toStdString();
    // A band and a line for the one run, and the change's mark.
    EXPECT_EQ(w.chartView()->chart()->series().size(), 3);
    for (const MinuteRow& row : w.rowsShown()) EXPECT_EQ(row.port, "COM1");
}

// Two sensors on one bus, the second joining an hour ago; the first is named
// in [Sensors], the second goes by its serial, or, while it is on the bus
// beside the first, by its ROM code as the log calls it.
struct SideBySideFixture : ProgramFixture {
    explicit SideBySideFixture(bool secondOnTheBus = false) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // The second sensor joins the simulated bus before start(), so the program finds two
        // sensors from the outset. The log names it by the serial number taken from its ROM code.
        const std::string second =
            secondOnTheBus ? serialNumberText(bus.addSensor()->rom()).toStdString() : kNewSensor;
        // The key is kSensor's ROM code: after the family code 28 come the serial's bytes A2 1C 5B
        // 01 00 00, lowest first, which read backwards give 0000015B1CA2. The +0.25 is not added
        // to logged values: a mean of 5.0 is expected in the readout as 5.0.
        writeFile(settingsPath(), "[Log]\nFolder=log\n[Sensors]\n28A21C5B01000096=Outdoor,+0.25\n");
        QDir().mkpath(QString::fromStdString(path("log")));
        std::string text = std::string(kCsvHeader) + "\n";
        for (std::int64_t t = kDayStart - kDayStart % 60 + 120; t < kNow - 60; t += 60) {
            text += formatRow(fixtureRow(t, 5.0, 4.5, 5.5)) + "\n";
            // From kSwapAt on each minute has two rows with the same start and port, told apart by
            // the sensor alone.
            if (t < kSwapAt) continue;
            MinuteRow row = fixtureRow(t, 21.0, 21.0, 21.0);
            row.sensor = second;
            text += formatRow(row) + "\n";
        }
        writeFile(path("log/2024-05.csv"), text);
        start();
        program->MHistory1Click();
    }
    HistoryWindow& history() { return *program->historyWindow(); }
};

TEST(HistoryWindow, SensorsSideBySideEachALineByItsNameInTheLegend) {
    SideBySideFixture f;
    HistoryWindow& w = f.history();
    const std::vector<std::string> sensors = {kSensor, kNewSensor};
    EXPECT_EQ(w.sensorsShown(), sensors);
    QChart* chart = w.chartView()->chart();
    EXPECT_TRUE(chart->legend()->isVisible());
    // The chart holds more series than sensors, such as the bands, so only the markers left
    // visible count as names in the legend.
    QStringList named;
    for (QLegendMarker* marker : chart->legend()->markers())
        if (marker->isVisible()) named << marker->label();
    EXPECT_EQ(named, (QStringList{QStringLiteral("Outdoor"), QString::fromLatin1(kNewSensor)}));
    // Neither is mistaken for a swap every minute: the second one joined once.
    ASSERT_EQ(w.sensorChangesShown().size(), 1u);
    EXPECT_EQ(w.sensorChangesShown()[0].start, kSwapAt);
    EXPECT_TRUE(w.changesLabel()->text().contains(
        QStringLiteral("Sensor added Mon 6 May, 08:08: ") + QString::fromLatin1(kNewSensor)))
        << w.changesLabel()->text().toStdString();
    // The extremes are the minutes' own, with whose they are.
    EXPECT_TRUE(w.lowestLabel()->text().contains(QStringLiteral("4.5 °C")));
    // With more than one sensor shown a bare value would be ambiguous, so the label adds the name
    // in brackets.
    EXPECT_TRUE(w.lowestLabel()->text().contains(QStringLiteral("(Outdoor)")))
        << w.lowestLabel()->text().toStdString();
    EXPECT_TRUE(w.highestLabel()->text().contains(QStringLiteral("21.0 °C")));
    // The mouse names each sensor that has a value there.
    EXPECT_EQ(w.hoverTextAt(kSwapAt + 600 + 30),
              QStringLiteral("Mon 6 May, 08:18: Outdoor 5.0 °C (4.5 °C to 5.5 °C); ") +
                  QString::fromLatin1(kNewSensor) + QStringLiteral(" 21.0 °C"));
    // Ten minutes before the change, at 07:58 station time, the second sensor has no row and is
    // left out of the text. The extra 30 seconds put the mouse in mid-minute, which must still
    // find that minute.
    EXPECT_EQ(w.hoverTextAt(kSwapAt - 600 + 30),
              QStringLiteral("Mon 6 May, 07:58: Outdoor 5.0 °C (4.5 °C to 5.5 °C)"));
}

TEST(HistoryWindow, AnUnnamedSensorOnASharedBusGoesByItsRomCodeAsInTheLog) {
    SideBySideFixture f(true);
    const RomCode second = AdapterBus::sensorRom(2);
    // Guards the premise: the ROM code is expected as the name because both sensors are on the bus
    // at the same time.
    ASSERT_EQ(f.window().status().sensors.size(), 2u);
    QStringList named;
    for (QLegendMarker* marker : f.history().chartView()->chart()->legend()->markers())
        if (marker->isVisible()) named << marker->label();
    // The log's rows carry the serial, yet the legend has to show the ROM digits, so the window
    // must match the logged serial to a sensor on the bus.
    EXPECT_EQ(named, (QStringList{QStringLiteral("Outdoor"), romDigitsText(second)}));
    EXPECT_TRUE(f.history().changesLabel()->text().endsWith(romDigitsText(second)))
        << f.history().changesLabel()->text().toStdString();
}

// The fixture's 31-minute gap has the same sensor on both sides, so a pause in the log must not
// count as a change either.
TEST(HistoryWindow, NoChangeIsMarkedWhereTheSensorStayedTheSame) {
    HistoryWindowFixture f;
    EXPECT_TRUE(f.history().sensorChangesShown().empty());
    EXPECT_FALSE(f.history().changesLabel()->isVisibleTo(&f.history()));
}

TEST(HistoryWindow, TheMouseOverTheChartSaysTheTimeAndTheValue) {
    HistoryWindowFixture f;
    HistoryWindow& w = f.history();
    // At the station's own time (UTC+2 in the rows), the thermometer's tenths.
    EXPECT_EQ(w.hoverTextAt(kHighestAt + 30),
              QStringLiteral("Sun 5 May, 16:03: 10.0 °C (9.5 °C to 18.5 °C)"));
    // 22:01 UTC, inside the gap: the readout is empty rather than the nearest minute's value.
    EXPECT_EQ(w.hoverTextAt(kGapFrom + 60), QString()) << "nothing in the gap";
    EXPECT_EQ(w.hoverTextAt(kNow - 2 * 86400), QString()) << "nothing before the span";

    // The mouse itself, over the middle of the plot area.
    w.resize(720, 420);
    w.show();
    // Resizing and showing take effect through events; until those are handled the plot area may
    // still be that of the earlier size.
    QApplication::processEvents();
    QChartView* view = w.chartView();
    const QRectF plot = view->chart()->plotArea();
    // From the chart's coordinates to the scene's and on to the view's. The middle of the day's
    // span is about 19:08 UTC, clear of the gap that begins at 22:00, so there is a value to read.
    const QPoint middle = view->mapFromScene(view->chart()->mapToScene(plot.center()));
    QMouseEvent move(QEvent::MouseMove, QPointF(middle),
                     view->viewport()->mapToGlobal(QPointF(middle)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Sent to the viewport, since a scroll area such as the chart's view gets its mouse events
    // there.
    QApplication::sendEvent(view->viewport(), &move);
    EXPECT_TRUE(w.hoverLabel()->text().contains(QStringLiteral("10.0 °C")))
        << w.hoverLabel()->text().toStdString();
}

TEST(HistoryWindow, SavesTheSpanShownAsPngAndAsCsv) {
    SwapFixture f;
    HistoryWindow& w = f.history();
    w.resize(640, 400);
    // The buttons ask the file dialog, which offers a name of the day.
    f.browseAnswer = QString::fromStdString(f.path("chart.png"));
    // Replaces the real dialog, which would wait for a user, and notes what the window asked for.
    // An answer without a value means the user cancelled.
    w.setSaveFileDialog([&](const SaveFileRequest& request) {
        f.browseRequests.push_back(request);
        return f.browseAnswer;
    });
    w.savePngButton()->click();
    ASSERT_EQ(f.browseRequests.size(), 1u);
    // The date in the name is the day of the fixture's clock, not of the machine running the test.
    EXPECT_EQ(f.browseRequests[0].fileName, QStringLiteral("ds18b20-history-2024-05-06.png"));
    const QImage picture(QString::fromStdString(f.path("chart.png")));
    EXPECT_EQ(picture.size(), w.chartView()->size());
    EXPECT_EQ(w.statusLabel()->text(), QStringLiteral("Saved chart.png"));

    f.browseAnswer = QString::fromStdString(f.path("span.csv"));
    w.exportCsvButton()->click();
    const std::string csv = readFile(f.path("span.csv"));
    const auto lines = std::count(csv.begin(), csv.end(), '\n');
    // One line for the header and one for each row shown, every line ending in a newline.
    EXPECT_EQ(static_cast<std::size_t>(lines), w.rowsShown().size() + 1);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), kCsvHeader);
    EXPECT_NE(csv.find(kNewSensor), std::string::npos) << "both sensors";
    EXPECT_NE(csv.find(kSensor), std::string::npos);
    EXPECT_EQ(csv.find("COM2"), std::string::npos) << "only the port shown";
    // Each row reads back as the log wrote it.
    EXPECT_EQ(parseRows(csv, 0, kNow + 60), w.rowsShown());

    // Cancelled: nothing written, nothing said.
    f.browseAnswer.reset();
    w.exportCsvButton()->click();
    // The message of the save before still stands, which is how the test sees that cancelling said
    // nothing.
    EXPECT_EQ(w.statusLabel()->text(), QStringLiteral("Saved span.csv"));
}

TEST(HistoryWindow, AFailedSaveSaysWhyAndLeavesTheEarlierFile) {
    HistoryWindowFixture f;
    HistoryWindow& w = f.history();
    writeFile(f.path("kept.csv"), "earlier\n");
    // A folder without write permission bars new files but not writing to one already there. The
    // save is expected to fail, so it must need a new file beside the target instead of
    // overwriting it in place.
    ASSERT_EQ(::chmod(f.dir.path().toLocal8Bit().constData(), 0555), 0);
    // Root is not held back by the folder's mode, so the checks on the refused save are left out
    // for it.
    const bool root = ::geteuid() == 0;
    // The result is kept and checked later, so that the folder is writable again before anything
    // else happens.
    const bool saved = w.exportCsv(QString::fromStdString(f.path("kept.csv")));
    ::chmod(f.dir.path().toLocal8Bit().constData(), 0755);
    if (!root) {
        EXPECT_FALSE(saved);
        EXPECT_EQ(readFile(f.path("kept.csv")), "earlier\n");
        EXPECT_TRUE(w.statusLabel()->text().startsWith(QStringLiteral("Could not save")));
    }
    // A folder that is not there.
    EXPECT_FALSE(w.savePng(QString::fromStdString(f.path("no/such/folder/chart.png"))));
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("No such file or directory")))
        << w.statusLabel()->text().toStdString();
}

TEST(HistoryWindow, EscClosesItAndScreenReadersSeeAWindow) {
    HistoryWindowFixture f;
    HistoryWindow& w = f.history();
    ASSERT_TRUE(w.isVisible());
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&w);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->role(), QAccessible::Window);
    EXPECT_EQ(top->text(QAccessible::Name), QStringLiteral("History"));
    // From a control inside it too.
    w.weekButton()->setFocus();
    // The key goes to the button, not the window, so Esc has to work wherever the focus is.
    QTest::keyClick(w.weekButton(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST(HistoryWindow, NowFollowsTheThermometerAtOnce) {
    HistoryWindowFixture f;
    HistoryWindow& w = f.history();
    WindowState& window = f.window();
    ASSERT_EQ(window.panelColour(), PanelColour::ButtonFace) << "measuring";
    // Raw values are sixteenths of a degree, cut to tenths: 213 / 16 = 13.3125 shows 13.3, and
    // -162 / 16 = -10.125 shows -10.1. The cycle without a reading stands between them to show
    // that an earlier value is taken away and a later one comes back.
    const struct {
        std::optional<std::int16_t> raw;  // none: a cycle without a reading
        const char* now;
    } cases[] = {
        {213, "Now <b>13.3 °C</b>"},
        {std::nullopt, "Now: no reading"},
        {-162, "Now <b>-10.1 °C</b>"},
    };
    for (const auto& c : cases) {
        if (c.raw) {
            ShownReading reading;
            reading.rawSixteenths = *c.raw;
            reading.port = 1;
            window.ShowReading(reading);
        } else {
            window.ShowNoReading();
        }
        // Checked straight after the call with no event loop run between, so the label has to be
        // updated within the call.
        EXPECT_EQ(w.currentLabel()->text(), QString::fromUtf8(c.now)) << c.now;
    }
}

}  // namespace
}  // namespace thermo::testing

namespace thermo::testing {
namespace {

TEST(HistoryWindow, InGermanItsWordsDatesAndNumbersAreAllGerman) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(installTranslations(*qApp));
    // The locale is passed in because the fixture sets the default again, and its own default
    // argument would turn dates and numbers back to English.
    HistoryWindowFixture f(QLocale(QLocale::German, QLocale::Germany));
    HistoryWindow& w = f.history();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Verlauf"));
    EXPECT_EQ(w.lowestLabel()->text(),
              QStringLiteral("Tiefstwert <b>-3,2 °C</b> Mo. 6 Mai, 06:17"));
    EXPECT_EQ(w.highestLabel()->text(),
              QStringLiteral("Höchstwert <b>18,5 °C</b> So. 5 Mai, 16:03"));
    EXPECT_EQ(w.hoverTextAt(kHighestAt),
              QStringLiteral("So. 5 Mai, 16:03: 10,0 °C (9,5 °C bis 18,5 °C)"));
    EXPECT_EQ(w.dayButton()->text(), QStringLiteral("&24 Stunden"));
    // The chart has a locale of its own for the numbers on its axes, apart from the labels' texts.
    EXPECT_EQ(w.chartView()->chart()->locale().language(), QLocale::German);
}

}  // namespace
}  // namespace thermo::testing
