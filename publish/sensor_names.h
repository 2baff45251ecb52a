#pragma once
// How a sensor reads in the published texts; times and temperatures come
// from the shared formatters (state/time_stamp_text.h, state/temperature_text.h).

#include <string>

#include "state/station_status.h"
#include "state/temperature_text.h"
#include "state/time_stamp_text.h"

namespace thermo {

// The whole ROM code in bus order as 16 upper-case hex digits, family code
// first, CRC last: "28A21C5B010000E3".
std::string romCodeText(const RomCode& rom);
// The six serial bytes, most significant first: "0000015B1CA2".
std::string serialText(const RomCode& rom);

}  // namespace thermo
