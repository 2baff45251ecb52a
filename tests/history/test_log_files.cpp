// Whatever lies in the log folder under a month's name, the log neither hangs
// nor crashes nor fills the memory: a FIFO, a folder, a link to /dev/zero,
// another user's link in a shared sticky folder, a 100 MB file, rows with
// values no sensor gives. Appending refuses what is not a regular file,
// reading back skips it with a word for the log, and measuring goes on.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <functional>

#include "history/csv_format.h"
#include "history/log_folder.h"
#include "history/log_reader.h"
#include "history/span_view.h"
#include "tests/history/log_fixture.h"
#include "tests/support/other_user.h"

namespace thermo::testing {
namespace {

// 2026-05-06 05:59:59 UTC.
constexpr std::int64_t kMay6 = 1778047199;
constexpr char kMonth[] = "2026-05.csv";

MinuteRow rowAt(std::int64_t start, double celsius = 20.0) {
    MinuteRow row;
    row.start = start - start % 60;
    row.mean = row.min = row.max = celsius;
    row.readings = 60;
    row.sensor = "0000015B1CA2H";
    row.port = "COM1";
    return row;
}

struct Entry {
    const char* name;
    // Puts something in place of the month file; an empty text, or why it
    // cannot be done here.
    std::function<std::string(const std::string& folder, const std::string& file)> make;
    int appendErrno;  // what appending a row gets
};

std::vector<Entry> entries() {
    return {
        {"a FIFO",
         [](const std::string&, const std::string& file) {
             return std::string(::mkfifo(file.c_str(), 0644) == 0 ? "" : "mkfifo failed");
         },
         EINVAL},
        {"a folder",
         [](const std::string&, const std::string& file) {
             return std::string(::mkdir(file.c_str(), 0755) == 0 ? "" : "mkdir failed");
         },
         EISDIR},
        {"a link to /dev/zero",
         [](const std::string&, const std::string& file) {
             return std::string(::symlink("/dev/zero", file.c_str()) == 0 ? "" : "symlink failed");
         },
         EINVAL},
        {"another user's link in a shared sticky folder",
         [](const std::string& folder, const std::string& file) {
             if (!canActAsOtherUsers()) return std::string("giving a link away needs root");
             ::chmod(folder.c_str(), 01777);
             writeFile(folder + "/victim", "precious\n");
             if (::symlink((folder + "/victim").c_str(), file.c_str()) != 0 ||
                 !giveTo(file, kOtherUser))
                 return std::string("cannot plant the link");
             return std::string();
         },
         EACCES},
    };
}

TEST(LogFiles, WhatIsNoRegularFileIsRefusedWithoutWaitingOnIt) {
    for (const Entry& e : entries()) {
        SCOPED_TRACE(e.name);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/log";
        QDir().mkpath(QString::fromStdString(folder));
        const std::string file = folder + "/" + kMonth;
        if (const std::string skip = e.make(folder, file); !skip.empty()) {
            std::printf("[  SKIPPED ] %s: %s\n", e.name, skip.c_str());
            continue;
        }
        const LogFolder log(folder);
        const Status appended = log.append(rowAt(kMay6));
        ASSERT_FALSE(appended.ok());
        EXPECT_EQ(appended.error().errnum, e.appendErrno) << appended.error().describe();

        const SpanRead read = readSpanOf(folder, kMay6 - 86400, kMay6 + 60);
        EXPECT_TRUE(read.rows.empty());
        ASSERT_EQ(read.problems.size(), 1u);
        EXPECT_NE(read.problems[0].find(kMonth), std::string::npos) << read.problems[0];
        if (QFileInfo::exists(QString::fromStdString(folder + "/victim"))) {
            EXPECT_EQ(readFile(folder + "/victim"), "precious\n");
        }
    }
}

// The running log over such an entry: each minute's row is announced and
// kept for later, the failure is said once, readings go on.
TEST(LogFiles, MeasuringGoesOnOverAFifoInPlaceOfTheMonthFile) {
    LogBench b(kMay6);
    QDir().mkpath(QString::fromStdString(b.folder()));
    ASSERT_EQ(::mkfifo((b.folder() + "/" + kMonth).c_str(), 0644), 0);
    b.begin();
    b.runSeconds(181);
    EXPECT_GE(b.readings, 175);
    ASSERT_EQ(b.announced.size(), 3u);
    EXPECT_EQ(b.log->queued().size(), 3u);
    ASSERT_EQ(b.reports.size(), 1u);
    EXPECT_NE(b.reports[0].find("not a regular file"), std::string::npos) << b.reports[0];
}

TEST(LogFiles, RowsWithValuesNoSensorGivesAreSkipped) {
    const std::int64_t t = kMay6 - 3600;
    const std::string good = formatRow(rowAt(t));
    const std::string time = isoTime(t - t % 60 + 60, 0);
    const std::string serial = ",0000015B1CA2H,COM1";
    std::string text = std::string(kCsvHeader) + "\n" + good + "\n";
    const std::string hostile[] = {
        time + ",20.0000,20.0000,20.0000,2147483647" + serial,
        time + ",1" + std::string(300, '0') + ".0000,20.0000,20.0000,60" + serial,
        time + ",20.0000,-1" + std::string(300, '0') + ".0000,20.0000,60" + serial,
        time + ",20.0000,20.0000,126.0000,60" + serial,
        time + ",30.0000,20.0000,21.0000,60" + serial,
        time + ",20.0000,21.0000,20.0000,60" + serial,
        time + ",20.0000,20.0000,20.0000,0" + serial,
        std::string(5000, 'x'),
    };
    for (const std::string& line : hostile) text += line + "\n";
    // The same minute again and again: merged, but never past a row's
    // count.
    for (int i = 0; i < 100000; ++i) text += good + "\n";

    const std::vector<MinuteRow> rows = parseRows(text, 0, kMay6);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_LE(rows[0].readings, kMostReadingsPerRow);
    EXPECT_DOUBLE_EQ(rows[0].mean, 20.0);
    const SpanView view = viewOf(rows, t - 3600, kMay6, 60, "");
    ASSERT_TRUE(view.highest);
    EXPECT_DOUBLE_EQ(view.highest->celsius, 20.0);
}

// A valid month file of 100 MB, most of it before the span: read in pieces,
// only the span's rows kept.
TEST(LogFiles, AHundredMegabyteMonthIsReadInPiecesAndOnlyTheSpanIsKept) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::string text = std::string(kCsvHeader) + "\n";
    const std::int64_t monthStart = 1777593600;  // 2026-05-01 00:00 UTC
    std::int64_t t = monthStart;
    while (text.size() < 100u * 1024 * 1024) {
        text += formatRow(rowAt(t)) + "\n";
        t += 60;
        if (t >= kMay6 - 7200) t = monthStart;  // the month before the span, over and over
    }
    for (std::int64_t s = kMay6 - 600; s < kMay6; s += 60) text += formatRow(rowAt(s, 21.0)) + "\n";
    writeFile(folder + "/" + kMonth, text);
    text.clear();
    text.shrink_to_fit();

    const SpanRead read = readSpanOf(folder, kMay6 - 3600, kMay6 + 60);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    ASSERT_EQ(read.rows.size(), 10u);
    EXPECT_DOUBLE_EQ(read.rows.back().mean, 21.0);
}

}  // namespace
}  // namespace thermo::testing
