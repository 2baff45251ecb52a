// The log as the station writes it, for the windowed and the headless
// program alike: started with the station, a failing folder reported in the
// station's own log once per spell, the minute so far written at shut-down.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "history/csv_format.h"
#include "ports/com_change_bus.h"
#include "state/event_log.h"
#include "station/station.h"
#include "tests/history/log_fixture.h"
#include "tests/support/files.h"
#include "tests/support/recording_boxes.h"

namespace thermo::testing {
namespace {

// The log folder is blocked by a plain file for two and a half minutes, then freed. The minutes
// that ended meanwhile must still reach the CSV file, with one warning for the whole spell and one
// line when writing works again.
TEST(StationLog, TheStationWritesTheLogAndReportsAFailingFolderInItsOwnLog) {
    QTemporaryDir dir;
    const std::string settings = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    const std::string folder = dir.filePath(QStringLiteral("log")).toStdString();
    writeFile(settings, "[General]\nInterval=1\n[Log]\nFolder=log\n");
    // A plain file in the folder's place makes every write below it fail, whatever rights the test
    // runs with.
    writeFile(folder, "a file where the folder should be");

    // The bus, port, log and station all use the clock by reference, so it is declared first and
    // destroyed last.
    ManualTickClock clock{1000};
    AdapterBus bus{[&clock] { return clock.GetTickCount(); }};
    SimulatedPort port{bus, clock};
    SteppingWallClock wall;
    // One second before a full minute, so the first row expected is the whole minute 06:00.
    wall.utcMs = 1778047199000;  // 2026-05-06 05:59:59 UTC
    RecordingBoxes boxes;
    ComChangeBus notices{ComChangeBus::Transport::LocalOnly};
    std::vector<std::string> lines;
    EventLog log([&lines](const std::string& line) { lines.push_back(line); },
                 [&clock] { return static_cast<std::int64_t>(clock.GetTickCount()); });
    StationOptions options;
    options.settings.path = settings;
    options.programDir = dir.path().toStdString() + "/";
    // A default that cannot be used: the folder check below passes only if the settings' own
    // Folder wins, taken relative to the settings file.
    options.logFolder = "/nonexistent/default";
    Station station({port, clock, wall, boxes, notices, log}, options);
    station.start();
    ASSERT_TRUE(station.window().timer1Enabled());
    ASSERT_TRUE(station.historyLog());
    EXPECT_EQ(station.historyLog()->folder(), folder) << "[Log] Folder, beside the settings";

    const auto runSeconds = [&](int seconds) {
        // Five ticks of 200 ms make a second, with both clocks moved together. The wall clock
        // starts on a whole second, so the history log is polled on every fifth tick.
        for (int i = 0; i < seconds * 5; ++i) {
            clock.advance(200);
            wall.utcMs += 200;
            station.cycle().Timer1Timer();
            if (wall.utcMs % 1000 == 0) station.historyLog()->poll();
        }
    };
    const auto count = [&lines](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        });
    };
    runSeconds(150);
    // 150 s from 05:59:59 lead to 06:02:29. The minutes 06:00 and 06:01 have both ended unwritten
    // by then, but the warning may appear only once.
    EXPECT_EQ(count("<4>history log: cannot write " + folder + "/2026-05.csv"), 1);
    EXPECT_TRUE(boxes.shown.empty());

    // With the file out of the way the folder can be made, and the rows held back so far can be
    // written.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(folder)));
    runSeconds(20);  // 06:02:49
    // Must come before the CSV file is read, since the unfinished minute 06:02 is written only
    // here.
    station.shutDown(Station::AtExit::KeepSettings);
    EXPECT_EQ(count("<4>history log: writing to " + folder + " again"), 1);

    const auto rows = linesOf(readFile(folder + "/2026-05.csv"));
    // The header and three minutes, two of which ended while the folder was failing: none is lost.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], kCsvHeader);
    // 25 characters are the full time with its offset, 19 for date and time and 6 for +00:00.
    EXPECT_EQ(rows[1].substr(0, 25), "2026-05-06T06:00:00+00:00");
    EXPECT_EQ(rows[2].substr(0, 25), "2026-05-06T06:01:00+00:00");
    EXPECT_EQ(rows[3].substr(0, 25), "2026-05-06T06:02:00+00:00");
    // At one reading a second, 06:02:00 to 06:02:49 makes 50.
    EXPECT_NE(rows[3].find(",50,"), std::string::npos)
        << "the part minute at shut-down: " << rows[3];
}

// A supply that collapses at every conversion: the station log names the
// cause and the fix within 10 s, once; the repeats and the refusals of the
// hour are counted, never a line per cycle.
TEST(StationLog, ABrownOutIsNamedOnceWithItsFixAndCountedHourly) {
    QTemporaryDir dir;
    const std::string settings = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    writeFile(settings, "[General]\nInterval=1\n");
    ManualTickClock clock{1000};
    AdapterBus bus{[&clock] { return clock.GetTickCount(); }};
    // Set before the station starts, so that no conversion succeeds and no good reading comes
    // first.
    bus.sensor().setSupplyCollapse(true);
    SimulatedPort port{bus, clock};
    SteppingWallClock wall;
    wall.utcMs = 1778047199000;
    RecordingBoxes boxes;
    ComChangeBus notices{ComChangeBus::Transport::LocalOnly};
    std::vector<std::string> lines;
    EventLog log([&lines](const std::string& line) { lines.push_back(line); },
                 [&clock] { return static_cast<std::int64_t>(clock.GetTickCount()); });
    StationOptions options;
    options.settings.path = settings;
    options.programDir = dir.path().toStdString() + "/";
    options.logFolder = dir.filePath(QStringLiteral("log")).toStdString();
    Station station({port, clock, wall, boxes, notices, log}, options);
    station.start();
    ASSERT_TRUE(station.window().timer1Enabled());
    const auto runSeconds = [&](int seconds) {
        for (int i = 0; i < seconds * 5; ++i) {
            clock.advance(200);
            wall.utcMs += 200;
            station.cycle().Timer1Timer();
        }
    };
    const auto count = [&lines](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        });
    };
    const std::string warning =
        "<4>sensor on COM1 lost power during a conversion: the adapter's supply is too weak; "
        "DTR must stay above 5.1 V, keep the cable short, check the 10 kΩ pull-up";
    // Compares whole lines, where count() finds text anywhere in a line. The hourly line repeats
    // the warning's wording and goes on with a bracket, so a search by text could not tell the two
    // apart.
    const auto exactly = [&lines](const std::string& text) {
        return std::count(lines.begin(), lines.end(), text);
    };
    runSeconds(10);
    EXPECT_EQ(exactly(warning), 1);
    // With the 10 s before, 3610 s have passed: just over an hour, so each hourly line is due once
    // and not twice.
    runSeconds(60 * 60);
    EXPECT_EQ(exactly(warning), 1) << "repeats are counted, not written";
    EXPECT_EQ(count("lost power during a conversion: the adapter's supply is too weak; DTR must "
                    "stay above 5.1 V, keep the cable short, check the 10 kΩ pull-up (… "),
              1);
    EXPECT_EQ(count("<6>readings refused on COM1 in the last hour: sensor restarted "), 1);
    // 85 °C is what a DS18B20 holds after power-up, before any conversion. After a brown-out it is
    // no measurement and must not show up as one.
    EXPECT_EQ(count("85.0"), 0);
    // The run makes 18,050 ticks, so even a rare repeat would pass this bound.
    EXPECT_LT(lines.size(), 20u);
    station.shutDown(Station::AtExit::KeepSettings);
}

}  // namespace
}  // namespace thermo::testing
