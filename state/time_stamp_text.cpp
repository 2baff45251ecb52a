/*
 * Converts UTC seconds to civil time and civil time to ISO text, using only the offset the caller
 * gives, with no time zone lookup.
 */
#include "state/time_stamp_text.h"

#include <chrono>
#include <cstdio>

namespace thermo {

std::string isoTimeText(const CivilTime& time) {
    const int offset = time.utcOffsetSeconds;
    // The sign is split off so that an offset under an hour keeps it: -1800 gives "-00:30".
    const int magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.year,
                  time.month, time.day, time.hour, time.minute, time.second, offset < 0 ? '-' : '+',
                  magnitude / 3600, magnitude / 60 % 60);
    return text;
}

CivilTime civilTimeOf(std::int64_t utcSeconds, std::int32_t utcOffset) {
    using namespace std::chrono;
    const sys_seconds t{seconds{utcSeconds + utcOffset}};
    // floor goes to the earlier day even before 1970, so the time of day is never negative: second
    // -1 at offset 0 is 23:59:59 on 1969-12-31.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    return CivilTime{static_cast<int>(ymd.year()),
                     static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())),
                     static_cast<int>(hms.hours().count()),
                     static_cast<int>(hms.minutes().count()),
                     static_cast<int>(hms.seconds().count()),
                     utcOffset};
}

}  // namespace thermo
