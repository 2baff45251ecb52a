#pragma once
// A civil time (with its offset from UTC) as seconds since 1970 UTC, and
// back as UTC civil time: the APRS stamp is in UTC, the state file keeps
// seconds.

#include <cstdint>

#include "state/civil_time.h"

namespace thermo {

std::int64_t epochSecondsOf(const CivilTime& time);
// The UTC civil time (offset 0) of `seconds` since 1970 UTC.
CivilTime utcTimeOf(std::int64_t seconds);

}  // namespace thermo
