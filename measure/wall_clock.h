#pragma once
// The local civil time the weather report is stamped with. Injected so tests
// can stand at any date, including the turn of a day between two readings.

#include "state/civil_time.h"

namespace thermo {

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
