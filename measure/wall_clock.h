#pragma once
// The local civil time the weather report is stamped with. Injected so tests
// can stand at any date, including the turn of a day between two readings.

namespace thermo {

struct CivilTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
    // Seconds east of UTC in force at that moment (daylight saving included),
    // for stamps that must stay unambiguous when the clocks go back.
    int utcOffsetSeconds = 0;
};

class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual CivilTime now() = 0;
};

// The system clock in the local time zone (TZ and /etc/localtime).
class LocalWallClock final : public WallClock {
  public:
    CivilTime now() override;
};

}  // namespace thermo
