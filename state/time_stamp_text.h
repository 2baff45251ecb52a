#pragma once
// The one way a moment becomes text for the files and lines others read:
// ISO 8601 local time with its offset from UTC, "2026-03-29T01:59:00+01:00",
// so the hour the clocks go back stays unambiguous. The temperature log's
// rows, `--print` and the program's log lines all use it.

#include <cstdint>
#include <string>

#include "state/civil_time.h"

namespace thermo {

// "2026-03-29T01:59:00+01:00"; an offset of zero is "+00:00".
std::string isoTimeText(const CivilTime& time);

// The civil time of a UTC instant in a zone `utcOffset` seconds east.
CivilTime civilTimeOf(std::int64_t utcSeconds, std::int32_t utcOffset);

}  // namespace thermo
