// The line --print writes for each reading.

#include <gtest/gtest.h>

#include <QTimeZone>

#include "station/reading_line.h"

namespace thermo {
namespace {

// Raw values count sixteenths of a degree, so 401 / 16 = 25.0625, and four decimals hold every
// sixteenth exactly because 1 / 16 = 0.0625. The rows -8 and -1 guard the sign where the whole
// part is zero.
TEST(ReadingLine, EverySixteenthIsWrittenExactly) {
    const std::pair<std::int16_t, const char*> cases[] = {
        {401, "25.0625"},   {8, "0.5000"},      {0, "0.0000"},
        {-8, "-0.5000"},    {-1, "-0.0625"},    {-162, "-10.1250"},
        {-880, "-55.0000"}, {2000, "125.0000"}, {1360, "85.0000"},
    };
    for (const auto& [raw, text] : cases)
        EXPECT_EQ(celsiusSixteenthsText(raw), QString::fromLatin1(text)) << raw;
}

TEST(ReadingLine, TimeWithItsOffsetTemperatureAndSerial) {
    // The zone is built from seconds: -(3 * 3600 + 30 * 60) = -12600, which must print as -03:30.
    const QDateTime time(QDate(2005, 3, 9), QTime(9, 5, 7), QTimeZone(-(3 * 3600 + 30 * 60)));
    // The serial's closing H is dropped from the line.
    EXPECT_EQ(readingLine(time, -162, QStringLiteral("0000015B1CA2H")),
              QStringLiteral("2005-03-09T09:05:07-03:30 -10.1250 0000015B1CA2"));
    // UTC must come out as +00:00, where Qt's own ISO text has Z.
    const QDateTime utc(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(isoLocalTime(utc), QStringLiteral("2026-01-01T00:00:00+00:00"));
}

}  // namespace
}  // namespace thermo
