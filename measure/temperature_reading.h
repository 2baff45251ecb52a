#pragma once
// What the window shows of a reading (link/ds18b20.h decodes it from the
// scratchpad): five display characters such as " 25.0", " -0.5" or "-10.1".

#include <QString>

#include "link/ds18b20.h"

namespace thermo {

// Five characters: up to three for the sign and whole degrees, right-aligned
// with spaces, then "." and the tenths digit.
QString displayText(const Reading& reading);

}  // namespace thermo
