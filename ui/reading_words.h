#pragma once
// The reading on show in words, for the tray's tooltip and for assistive
// tools: "21.5 °C", or nothing while no reading is on show. Taken from the
// status's reading through the shared formatter, never from the cells.

#include <QString>
#include <optional>

#include "state/station_status.h"

namespace thermo {

// The reading with its unit; none when there is none on show.
std::optional<QString> readingWithUnit(const std::optional<ShownReading>& shown);

}  // namespace thermo
