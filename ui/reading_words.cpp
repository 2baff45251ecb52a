/*
 * Hands a present reading's raw sixteenths to the shared formatter, and passes absence through.
 */
#include "ui/reading_words.h"

#include "state/temperature_text.h"

namespace thermo {

std::optional<QString> readingWithUnit(const std::optional<ShownReading>& shown) {
    if (!shown) return std::nullopt;
    return celsiusWithUnit(shown->rawSixteenths);
}

}  // namespace thermo
