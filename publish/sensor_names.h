#pragma once
// How a sensor and a time read in the published texts.

#include <string>

#include "state/station_status.h"

namespace thermo {

// The whole ROM code in bus order as 16 upper-case hex digits, family code
// first, CRC last: "28A21C5B010000E3".
std::string romCodeText(const RomCode& rom);
// The six serial bytes, most significant first: "0000015B1CA2".
std::string serialText(const RomCode& rom);
// ISO 8601 with the offset in force: "2026-12-21T09:14:38+01:00".
std::string isoTimeText(const CivilTime& time);

}  // namespace thermo

namespace thermo {

// Degrees Celsius of a temperature register, exactly and as short as it
// goes: "21.4375", "21.5", "-0.0625", "85".
std::string celsiusText(std::int16_t rawSixteenths);

}  // namespace thermo
