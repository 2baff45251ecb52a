/*
 * Checks the path from a sensor reading, held as a sign flag and tenths of a degree Celsius, to
 * the finished report text. The reading becomes whole degrees Fahrenheit, then a three-character
 * field, and that field ends the second line of the report under a line with date and time. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "measure/weather_report.h"

namespace thermo {
namespace {

TEST(Fahrenheit, ExamplesAndTheirFields) {
    struct Case {
        bool negative;
        std::uint16_t tenths;
        int fahrenheit;
        const char* field;
    };
    // The scaled value is truncated toward zero before 32 is added, and the order shows above
    // freezing point of the result: for -10.1 degC, -18.18 becomes -18 and gives 14, while
    // truncating the sum 13.82 would give 13.
    const Case cases[] = {
        {false, 250, 77, "077"},    // 25.0 degC
        {true, 101, 14, "014"},     // -10.1 degC: trunc(-18.18) + 32
        {true, 5, 32, "032"},       // -0.5 degC: trunc(-0.9) + 32
        {false, 0, 32, "032"},      // 0.0 degC
        {true, 0, 32, "032"},       // -0.0
        {true, 550, -67, "-67"},    // -55.0 degC
        {false, 1250, 257, "257"},  // 125.0 degC
        {false, 1, 32, "032"},      // 0.1 degC: 0.18 truncates to 0
        {true, 177, 1, "001"},      // -17.7 degC: trunc(-31.86) + 32
        {true, 183, 0, "000"},      // -18.3 degC: trunc(-32.94) + 32
        {true, 184, -1, "-01"},     // -18.4 degC
        {true, 206, -5, "-05"},     // -20.6 degC: trunc(-37.08) + 32
        {true, 233, -9, "-09"},     // -23.3 degC
        {true, 234, -10, "-10"},    // -23.4 degC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.negative ? "-" : "+") << c.tenths << " tenths");
        const Reading reading{c.negative, c.tenths};
        EXPECT_EQ(fahrenheitOf(reading), c.fahrenheit);
        EXPECT_EQ(temperatureField(fahrenheitOf(reading)), c.field);
    }
}

TEST(TemperatureField, AlwaysThreeCharactersAndMinusFirst) {
    // The minus sign takes one of the three places and the zero goes after it, so -9 gives "-09".
    for (int f = -9; f <= -1; ++f) EXPECT_EQ(temperatureField(f), "-0" + std::to_string(-f));
    EXPECT_EQ(temperatureField(0), "000");
    EXPECT_EQ(temperatureField(7), "007");
    EXPECT_EQ(temperatureField(99), "099");
    EXPECT_EQ(temperatureField(-99), "-99");
    // Out of the sensor's range only a garbled reading gets here; the field
    // still holds three characters.
    EXPECT_EQ(temperatureField(1211), "211");
    // These bounds are the smallest and largest integers that fit three characters with their
    // sign.
    for (int f = -99; f <= 999; ++f) EXPECT_EQ(temperatureField(f).size(), 3u) << f;
}

TEST(WeatherReportText, TwoLinesWithCrLf) {
    // One-digit day, hour and minute show the zero padding; the 41 seconds do not appear in the
    // text.
    const CivilTime at{2005, 3, 9, 9, 5, 41};
    EXPECT_EQ(weatherReportText(at, at, Reading{false, 250}),
              "Mar 09 2005 09:05\r\n.../...g...t077\r\n");
    const CivilTime newYear{2006, 1, 1, 0, 0, 0};
    EXPECT_EQ(weatherReportText(newYear, newYear, Reading{true, 101}),
              "Jan 01 2006 00:00\r\n.../...g...t014\r\n");
    // A five-digit year is written in full, so the first line has no fixed length.
    const CivilTime late{12345, 12, 31, 23, 59, 59};
    EXPECT_EQ(weatherReportText(late, late, Reading{true, 550}),
              "Dec 31 12345 23:59\r\n.../...g...t-67\r\n");
}

TEST(WeatherReportText, EnglishMonthNamesInOrder) {
    const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 1; month <= 12; ++month) {
        const CivilTime at{2024, month, 15, 12, 30, 0};
        // Only the first three characters are compared, so the empty reading has no bearing on the
        // result.
        EXPECT_EQ(weatherReportText(at, at, Reading{}).substr(0, 3), names[month - 1]);
    }
}

TEST(WeatherReportText, DateFromTheFirstReadingTimeFromTheSecond) {
    // The two times lie one second apart across a new year, so taking both parts from either one
    // alone would fail: the expected line joins Dec 31 2005 with 00:00.
    const CivilTime beforeMidnight{2005, 12, 31, 23, 59, 59};
    const CivilTime afterMidnight{2006, 1, 1, 0, 0, 0};
    EXPECT_EQ(weatherReportText(beforeMidnight, afterMidnight, Reading{false, 0}),
              "Dec 31 2005 00:00\r\n.../...g...t032\r\n");
}

}  // namespace
}  // namespace thermo
