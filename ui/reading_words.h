#pragma once
// The digit cells' reading in words, for the tray's tooltip and for
// assistive tools: "21.5 °C", or nothing when the cells show no reading.

#include <QString>
#include <optional>

namespace thermo {

// The reading the cells' text shows, with its unit; none for the
// no-reading pattern and before the first reading.
std::optional<QString> readingWithUnit(const QString& cells);

}  // namespace thermo
