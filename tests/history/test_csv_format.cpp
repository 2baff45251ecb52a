// The log's line format: what a row looks like, that it reads back as it was
// written, and that no torn piece of a line passes for a row.

#include <gtest/gtest.h>

#include "history/csv_format.h"
#include "history/log_reader.h"

namespace thermo {
namespace {

// Pins the log's text format from both sides: rows are formatted and parsed back, damaged lines
// must be refused, and a whole text is read into merged rows. The tests share one valid row and
// change only the fields they are about. Its minute is the last before Central European clocks go
// forward, so adding 60 seconds and an hour of offset crosses the change.
MinuteRow sample() {
    MinuteRow r;
    r.start = 1774745940;  // 2026-03-29 00:59 UTC
    r.utcOffset = 3600;
    r.mean = 4.3125;
    r.min = 4.25;
    r.max = 4.375;
    r.readings = 60;
    r.sensor = "0000025A3B1CH";
    r.port = "COM1";
    return r;
}

TEST(CsvFormat, RowsAsWritten) {
    struct Case {
        const char* what;
        std::int64_t start;
        std::int32_t offset;
        double mean, min, max;
        int readings;
        const char* line;
    };
    // The printed time is start plus offset: 00:59 UTC at 3600 gives 01:59, and one minute later
    // at 7200 gives 03:00. At minus 3:30, 01:00 UTC falls on the evening before, so the date
    // changes too.
    const Case cases[] = {
        {"winter time", 1774745940, 3600, 4.3125, 4.25, 4.375, 60,
         "2026-03-29T01:59:00+01:00,4.3125,4.2500,4.3750,60,0000025A3B1CH,COM1"},
        {"summer time, below zero", 1774746000, 7200, -10.125, -10.1875, -0.0625, 1,
         "2026-03-29T03:00:00+02:00,-10.1250,-10.1875,-0.0625,1,0000025A3B1CH,COM1"},
        {"west of UTC, the mean rounded", 1774746000, -(3 * 3600 + 30 * 60), 20.0 + 1.0 / 48, 125.0,
         -55.0, 3, "2026-03-28T21:30:00-03:30,20.0208,125.0000,-55.0000,3,0000025A3B1CH,COM1"},
        {"UTC", 0, 0, 0.0, 0.0, 0.0, 2,
         "1970-01-01T00:00:00+00:00,0.0000,0.0000,0.0000,2,0000025A3B1CH,COM1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MinuteRow r = sample();
        r.start = c.start;
        r.utcOffset = c.offset;
        r.mean = c.mean;
        r.min = c.min;
        r.max = c.max;
        r.readings = c.readings;
        EXPECT_EQ(formatRow(r), c.line);
        // Must hold before the checks below dereference it.
        const std::optional<MinuteRow> back = parseRow(c.line);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->start, c.start);
        EXPECT_EQ(back->utcOffset, c.offset);
        // Exact equality works because these values are multiples of 1/16, which is 0.0625, so
        // four decimals lose nothing.
        EXPECT_EQ(back->min, c.min);
        EXPECT_EQ(back->max, c.max);
        // A mean can need more decimals and may be off by half the last digit: 20.02083 is written
        // as 20.0208.
        EXPECT_NEAR(back->mean, c.mean, 0.00005);
        EXPECT_EQ(back->readings, c.readings);
        // Rounding happens once: formatting the parsed row gives the same line again.
        EXPECT_EQ(formatRow(*back), c.line);
    }
}

// Tries every shorter prefix, from the empty one to the line without its last character. That
// longest piece ends in "COM", so even a port lacking its number must be refused.
TEST(CsvFormat, NoPieceOfALineIsARow) {
    const std::string line = formatRow(sample());
    for (std::size_t n = 0; n < line.size(); ++n)
        EXPECT_FALSE(parseRow(std::string_view(line).substr(0, n))) << line.substr(0, n);
    EXPECT_TRUE(parseRow(line));
    EXPECT_TRUE(parseRow(line + "\r")) << "a file passed through a Windows editor";
}

TEST(CsvFormat, LinesThatAreNoRows) {
    // Apart from the header and the empty line, each entry spoils a valid row in one place: an
    // eighth field, 30 February, no readings, two decimals instead of four, a mean that is no
    // number, a space for the T.
    const char* lines[] = {
        kCsvHeader,
        "",
        "2026-03-29T01:59:00+01:00,4.3125,4.2500,4.3750,60,0000025A3B1CH,COM1,extra",
        "2026-02-30T01:59:00+01:00,4.3125,4.2500,4.3750,60,0000025A3B1CH,COM1",
        "2026-03-29T01:59:00+01:00,4.3125,4.2500,4.3750,0,0000025A3B1CH,COM1",
        "2026-03-29T01:59:00+01:00,4.3125,4.25,4.3750,60,0000025A3B1CH,COM1",
        "2026-03-29T01:59:00+01:00,nan.0000,4.2500,4.3750,60,0000025A3B1CH,COM1",
        "2026-03-29 01:59:00+01:00,4.3125,4.2500,4.3750,60,0000025A3B1CH,COM1",
    };
    for (const char* l : lines) EXPECT_FALSE(parseRow(l)) << l;
}

TEST(CsvFormat, APortNameThatCouldBreakTheLineIsWrittenHarmless) {
    MinuteRow r = sample();
    r.port = std::string("COM") + ',';
    // Had the comma survived, rfind would stop at it and the rest would be empty instead of
    // "COM_".
    EXPECT_EQ(formatRow(r).substr(formatRow(r).rfind(',') + 1), "COM_");
    r.port = std::string("COM") + '\n';
    EXPECT_EQ(formatRow(r).find('\n'), std::string::npos);
}

TEST(CsvFormat, MonthFileNames) {
    EXPECT_EQ(monthFileName({2026, 3}), "2026-03.csv");
    EXPECT_EQ(monthOfFileName("2026-03.csv"), (YearMonth{2026, 3}));
    // The whole name must match, with a two-digit month from 01 to 12, so a backup ending in ~ is
    // not taken for a log file.
    for (const char* name : {"2026-13.csv", "2026-00.csv", "2026-3.csv", "2026-03.csv~", "x.csv"})
        EXPECT_FALSE(monthOfFileName(name)) << name;
    EXPECT_EQ((YearMonth{2026, 1}).plusMonths(-1), (YearMonth{2025, 12}));
    EXPECT_EQ((YearMonth{2026, 5}).plusMonths(-24), (YearMonth{2024, 5}));
    EXPECT_EQ((YearMonth{2026, 12}).plusMonths(1), (YearMonth{2027, 1}));
}

// Rows merge only when both minute and sensor agree, even with another sensor's row between them;
// the merged row keeps the place of its first part.
TEST(LogReader, SkipsHeaderTornAndUnfinishedLinesAndMergesARepeatedMinute) {
    MinuteRow a = sample();
    MinuteRow b = sample();
    b.start += 60;
    MinuteRow firstPart = sample();
    firstPart.start += 120;
    firstPart.readings = 20;
    firstPart.mean = firstPart.min = firstPart.max = 4.0;
    MinuteRow rest = firstPart;
    rest.readings = 40;
    rest.mean = rest.min = rest.max = 5.5;
    MinuteRow other = firstPart;  // another copy's sensor, same minute
    other.sensor = "000000000001H";
    // The first torn piece stops inside the mean, the last inside the serial and without a
    // newline. That last one repeats the first row's minute, so accepting it would also alter
    // rows[0].
    const std::string text = std::string(kCsvHeader) + "\n" + formatRow(a) + "\n" +
                             formatRow(b).substr(0, 30) + "\n" + formatRow(b) + "\n" +
                             formatRow(firstPart) + "\n" + formatRow(other) + "\n" +
                             formatRow(rest) + "\n" + formatRow(sample()).substr(0, 60);
    const std::vector<MinuteRow> rows = parseRows(text, 0, INT64_MAX);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], a);
    EXPECT_EQ(rows[1].start, b.start);
    EXPECT_EQ(rows[2].readings, 60);
    EXPECT_EQ(rows[2].min, 4.0);
    EXPECT_EQ(rows[2].max, 5.5);
    // Weighted by readings: (20 * 4.0 + 40 * 5.5) / 60 = 5.0, where a plain average of the two
    // means would give 4.75.
    EXPECT_DOUBLE_EQ(rows[2].mean, 5.0);
    EXPECT_EQ(rows[3].sensor, "000000000001H");
}

}  // namespace
}  // namespace thermo
