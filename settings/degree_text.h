#pragma once
// Degrees Celsius as the settings file writes them ("-2.5", "+0.25"), read
// and written exactly in ten-thousandths of a degree: four decimals at
// most, so every sixteenth (625 of them) is exact and nothing is rounded
// on the way in. Each key keeps its own range and rounding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace thermo {

inline constexpr std::int32_t kDegreeUnits = 10000;

struct DegreeSyntax {
    // Digits before the decimal mark at most (a longer number is no
    // temperature of ours, and cannot overflow).
    int mostWholeDigits = 3;
    // A comma is taken as the decimal mark too (not where a comma
    // separates fields).
    bool commaDecimal = false;
};

// An optional sign, digits, and an optional decimal mark with up to four
// digits (at least one digit in all): "-2.5", "+0.25", ".5", "3.". None for
// anything else, surrounding spaces included.
[[nodiscard]] std::optional<std::int64_t> parseDegreeUnits(std::string_view text,
                                                           DegreeSyntax syntax = {});

// The shortest exact text with at least one decimal: "-2.5", "0.0625",
// "25.0"; with `plusSign` a "+" before what is not negative.
std::string degreeUnitsText(std::int64_t units, bool plusSign = false);

}  // namespace thermo
