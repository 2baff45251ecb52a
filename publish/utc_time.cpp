/*
 * Converts between civil time and epoch seconds in integer arithmetic, with years that begin in
 * March so that a leap day comes last. Days are counted in eras of 400 years, or 146097 days, and
 * 719468 moves day 0 to 1970-01-01. Both directions rely on the same shift and must change
 * together.
 */
#include "publish/utc_time.h"

namespace thermo {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's rule).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    // Division truncates toward zero, so year -1 needs the 399 to land in era -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::int64_t epochSecondsOf(const CivilTime& time) {
    const std::int64_t days = daysFromCivil(time.year, time.month, time.day);
    return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second - time.utcOffsetSeconds;
}

CivilTime utcTimeOf(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Second -1 becomes day -1 with rest 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Leap days come out first: doe 146096 gives 145999 / 365 = 399, where a plain division gives
    // 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    t.utcOffsetSeconds = 0;
    return t;
}

}  // namespace thermo
