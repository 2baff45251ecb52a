#pragma once
// A ROM code and its verdict as the device fields show them, and as the
// logs and the temperature log name the sensor.

#include <QString>

#include "state/station_status.h"

namespace thermo {

// "28H": the family code in two upper-case hexadecimal digits and "H".
QString familyCodeText(const RomCode& rom);
// "0000015B1CA2H": the 48-bit serial number, most significant byte first,
// and "H".
QString serialNumberText(const RomCode& rom);
// The serial number's twelve digits alone: "0000015B1CA2".
QString serialDigitsText(const RomCode& rom);
// "OK" for a code whose CRC checked, "FAIL" for one that did not, "" for none.
QString verdictText(RomVerdict verdict);

}  // namespace thermo
