#pragma once
// A moment as the local clock showed it, with the offset from UTC in force
// then, so that stamps stay unambiguous when the clocks go back. A plain
// value: the wall clock (measure/wall_clock.h) makes them.

namespace thermo {

struct CivilTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
    // Seconds east of UTC in force at that moment (daylight saving included).
    int utcOffsetSeconds = 0;

    friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

}  // namespace thermo
