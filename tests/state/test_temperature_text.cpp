// The shared texts of a temperature and a time stamp: what the window, the
// logs, --print and the CSV each write of one value.

#include <gtest/gtest.h>

#include "state/rom_code_text.h"
#include "state/temperature_text.h"
#include "state/time_stamp_text.h"

namespace thermo {
namespace {

TEST(TemperatureText, EachReaderGetsItsFormOfOneRegisterValue) {
    struct Case {
        std::int16_t sixteenths;
        const char* window;
        const char* withUnit;
        const char* decimals;
    };
    const Case cases[] = {
        {344, " 21.5", "21.5 °C", "21.5000"},
        {-162, "-10.1", "-10.1 °C", "-10.1250"},
        // Below a tenth: the sign stays, as the window shows it.
        {-1, " -0.0", "-0.0 °C", "-0.0625"},
        {15, "  0.9", "0.9 °C", "0.9375"},  // truncated, never rounded up
        {0, "  0.0", "0.0 °C", "0.0000"},
        {2000, "125.0", "125.0 °C", "125.0000"},
        {-880, "-55.0", "-55.0 °C", "-55.0000"},
        {1360, " 85.0", "85.0 °C", "85.0000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowText(c.sixteenths), QString::fromUtf8(c.window)) << c.sixteenths;
        EXPECT_EQ(celsiusWithUnit(c.sixteenths), QString::fromUtf8(c.withUnit)) << c.sixteenths;
        EXPECT_EQ(celsiusDecimals(c.sixteenths), QString::fromUtf8(c.decimals)) << c.sixteenths;
    }
}

TEST(TemperatureText, AMeanIsRoundedHalfAwayFromZero) {
    EXPECT_EQ(celsiusDecimals(4.28125), "4.2813");
    EXPECT_EQ(celsiusDecimals(-4.28125), "-4.2813");
    EXPECT_EQ(celsiusDecimals(-0.00004), "0.0000");
}

TEST(TimeStampText, LocalTimeWithItsOffset) {
    struct Case {
        CivilTime time;
        const char* text;
    };
    const Case cases[] = {
        {{2026, 3, 29, 1, 59, 0, 3600}, "2026-03-29T01:59:00+01:00"},
        {{2005, 3, 9, 9, 5, 7, -(3 * 3600 + 30 * 60)}, "2005-03-09T09:05:07-03:30"},
        {{2026, 1, 1, 0, 0, 0, 0}, "2026-01-01T00:00:00+00:00"},
        {{2026, 12, 21, 23, 59, 59, 5 * 3600 + 45 * 60}, "2026-12-21T23:59:59+05:45"},
    };
    for (const Case& c : cases) EXPECT_EQ(isoTimeText(c.time), c.text);
}

TEST(TimeStampText, AnInstantInItsZone) {
    // 2026-10-25 00:30 UTC: 02:30 in summer time, 01:30 an hour later in winter time.
    const std::int64_t utc = 1792888200;
    EXPECT_EQ(isoTimeText(civilTimeOf(utc, 7200)), "2026-10-25T02:30:00+02:00");
    EXPECT_EQ(isoTimeText(civilTimeOf(utc + 3600, 3600)), "2026-10-25T02:30:00+01:00");
    // Before the epoch, and across a day in a zone west of UTC.
    EXPECT_EQ(isoTimeText(civilTimeOf(-1, 0)), "1969-12-31T23:59:59+00:00");
    EXPECT_EQ(isoTimeText(civilTimeOf(86400, -60)), "1970-01-01T23:59:00-00:01");
}

TEST(RomCodeText, TheDeviceFieldsOfACode) {
    const RomCode rom{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x8D};
    EXPECT_EQ(familyCodeText(rom), "28H");
    EXPECT_EQ(serialNumberText(rom), "0000015B1CA2H");
    EXPECT_EQ(serialDigitsText(rom), "0000015B1CA2");
    EXPECT_EQ(verdictText(RomVerdict::CrcOk), "OK");
    EXPECT_EQ(verdictText(RomVerdict::CrcFailed), "FAIL");
    EXPECT_EQ(verdictText(RomVerdict::None), "");
}

}  // namespace
}  // namespace thermo
