// Which month files KeepMonths removes, and that a wrong clock removes none:
// the rule as a table of facts, then the running log with its clock leaping
// ahead, back, or wrong from the start.

#include <QDir>
#include <functional>

#include "history/csv_format.h"
#include "history/log_retention.h"
#include "tests/history/log_fixture.h"

namespace thermo::testing {
namespace {

constexpr std::int64_t kDay = 86400;
// 2026-05-06 05:59:59 UTC.
constexpr std::int64_t kMay6 = 1778047199;

YearMonth ym(int y, int m) { return YearMonth{y, m}; }

TEST(LogRetention, TheRuleAsATable) {
    const std::vector<YearMonth> months = {ym(2023, 1), ym(2024, 4), ym(2024, 5), ym(2026, 5)};
    struct Case {
        const char* name;
        std::function<void(RetentionFacts&)> change;
        std::optional<YearMonth> removed;
        bool heldBack;
    };
    const Case cases[] = {
        {"a right clock: the oldest month older than both bounds", [](RetentionFacts&) {},
         ym(2023, 1), false},
        {"nothing kept for ever with KeepMonths 0", [](RetentionFacts& f) { f.keepMonths = 0; },
         std::nullopt, false},
        {"KeepMonths 1: still one month at a time, the oldest first",
         [](RetentionFacts& f) { f.keepMonths = 1; }, ym(2023, 1), false},
        {"one a day: another removal within the day waits",
         [](RetentionFacts& f) { f.sinceLastRemoval = kDay - 1; }, std::nullopt, false},
        {"a day after the last removal, the next",
         [](RetentionFacts& f) { f.sinceLastRemoval = kDay; }, ym(2023, 1), false},
        {"a clock 800 days ahead of the newest row",
         [](RetentionFacts& f) {
             f.nowUtc += 800 * kDay;
             f.clockMonth = ym(2028, 7);
         },
         std::nullopt, true},
        {"a clock a year behind the newest row",
         [](RetentionFacts& f) {
             f.nowUtc -= 365 * kDay;
             f.clockMonth = ym(2025, 5);
         },
         std::nullopt, true},
        {"a clock an hour behind the newest row", [](RetentionFacts& f) { f.nowUtc -= 3600; },
         std::nullopt, true},
        {"a clock that leapt within the last day", [](RetentionFacts& f) { f.clockSuspect = true; },
         std::nullopt, true},
        {"a month old by the clock but not by the folder's newest month",
         [](RetentionFacts& f) {
             f.folderNewest = ym(2025, 1);
             f.present = {ym(2024, 4), ym(2025, 1)};
         },
         std::nullopt, true},
        {"never the month last written",
         [](RetentionFacts& f) {
             f.present = {ym(2023, 1), ym(2026, 5)};
             f.lastWritten = ym(2023, 1);
         },
         std::nullopt, true},
        {"no row to judge the clock by: the folder's newest month bounds it",
         [](RetentionFacts& f) { f.newestRowUtc.reset(); }, ym(2023, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RetentionFacts f;
        f.keepMonths = 24;
        f.nowUtc = kMay6;
        f.clockMonth = ym(2026, 5);
        f.present = months;
        f.folderNewest = ym(2026, 5);
        f.newestRowUtc = kMay6 - 60;
        c.change(f);
        const RetentionVerdict v = retentionVerdict(f);
        EXPECT_EQ(v.remove, c.removed);
        EXPECT_EQ(!v.heldBack.empty(), c.heldBack) << v.heldBack;
    }
}

TEST(LogRetention, ALeapOfTheClockIsSeenAgainstTheRunningTimeAndHoldsForADay) {
    ClockWatch watch;
    EXPECT_FALSE(watch.look(kMay6, 0));
    EXPECT_FALSE(watch.look(kMay6 + 3600, 3600));  // a suspended laptop's hour is no leap
    EXPECT_FALSE(watch.suspect(3600));
    const auto line = watch.look(kMay6 + 3601 + 800 * kDay, 3601);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("800 days ahead"), std::string::npos) << *line;
    EXPECT_TRUE(watch.suspect(3601 + kDay - 1));
    EXPECT_FALSE(watch.suspect(3601 + kDay));
    ASSERT_TRUE(watch.look(kMay6 + 3602 - 365 * kDay, 3602));
}

// A folder of 41 month files, January 2023 to May 2026, each with a row;
// the newest a minute before the start.
void fillFolder(const std::string& folder) {
    QDir().mkpath(QString::fromStdString(folder));
    for (YearMonth m = ym(2023, 1); m <= ym(2026, 5); m = m.plusMonths(1)) {
        MinuteRow row;
        row.start = m == ym(2026, 5) ? kMay6 + 1 - 120
                                     : (std::chrono::sys_days{std::chrono::year{m.year} /
                                                              std::chrono::month(m.month) / 15})
                                               .time_since_epoch()
                                               .count() *
                                           kDay;
        row.mean = row.min = row.max = 10.0;
        row.readings = 60;
        row.sensor = "0000015B1CA2H";
        row.port = "COM1";
        writeFile(folder + "/" + monthFileName(m),
                  std::string(kCsvHeader) + "\n" + formatRow(row) + "\n");
    }
}

QStringList monthFiles(const std::string& folder) {
    QStringList names =
        QDir(QString::fromStdString(folder))
            .entryList({QStringLiteral("20[0-9][0-9]-[0-9][0-9].csv")}, QDir::Files, QDir::Name);
    return names;
}

TEST(LogRetention, AWrongClockRemovesNoMonthFile) {
    struct Case {
        const char* name;
        std::int64_t startShift;  // of the clock at start, seconds
        // What happens to the clock while it runs: a leap after `at` seconds
        // by `by` seconds, then `back` seconds later the leap undone (0:
        // never).
        std::int64_t at, by, back;
    };
    const Case cases[] = {
        {"800 days ahead for 20 s, then right again", 0, 60, 800 * kDay, 20},
        {"800 days ahead from the start", 800 * kDay, 0, 0, 0},
        {"set back a year while running", 0, 60, -365 * kDay, 0},
        {"a year behind from the start", -365 * kDay, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogBench b(kMay6 + c.startShift);
        b.settings.keepMonths = 24;
        fillFolder(b.folder());
        const QStringList before = monthFiles(b.folder());
        b.begin();
        // The oldest month is old by every measure and goes, but only with
        // a right clock at the start, and only one in the day.
        const bool rightAtStart = c.startShift == 0;
        // Two hours: the log looks for old months at the start and each hour.
        for (std::int64_t s = 0; s < 2 * 3600 + 10; ++s) {
            if (c.by != 0 && s == c.at) b.wall.utcMs += c.by * 1000;
            if (c.by != 0 && c.back != 0 && s == c.at + c.back) b.wall.utcMs -= c.by * 1000;
            b.runSeconds(1);
        }
        QStringList left = monthFiles(b.folder());
        QStringList kept = before;
        if (rightAtStart) kept.removeAll(QStringLiteral("2023-01.csv"));
        for (const QString& name : kept) EXPECT_TRUE(left.contains(name)) << name.toStdString();
        if (rightAtStart) {
            EXPECT_FALSE(left.contains(QStringLiteral("2023-01.csv")));
        }
        if (!rightAtStart) {
            bool said = false;
            for (const std::string& line : b.reports)
                said = said || line.find("no month file removed") != std::string::npos;
            EXPECT_TRUE(said) << "the log says why it removes nothing";
        }
    }
}

}  // namespace
}  // namespace thermo::testing
