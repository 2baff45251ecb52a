/*
 * Converts between decimal text and whole ten-thousandths of a degree without floating point, so
 * no binary rounding enters. The parser moves one index over sign, whole digits, mark and
 * decimals, and accepts the text only if that index reaches the end. The writer splits the
 * magnitude and adds the sign last.
 */
#include "settings/degree_text.h"

namespace thermo {

namespace {

constexpr int kMostDecimals = 4;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int64_t> parseDegreeUnits(std::string_view text, DegreeSyntax syntax) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    std::int64_t whole = 0;
    int wholeDigits = 0;
    while (at < text.size() && isDigit(text[at])) {
        // Leading zeros count too: with three digits allowed, "0025" is refused.
        if (++wholeDigits > syntax.mostWholeDigits) return std::nullopt;
        whole = whole * 10 + (text[at++] - '0');
    }
    std::int64_t fraction = 0;
    int decimals = 0;
    if (at < text.size() && (text[at] == '.' || (syntax.commaDecimal && text[at] == ','))) {
        ++at;
        while (at < text.size() && isDigit(text[at])) {
            if (++decimals > kMostDecimals) return std::nullopt;
            fraction = fraction * 10 + (text[at++] - '0');
        }
    }
    if (at != text.size() || (wholeDigits == 0 && decimals == 0)) return std::nullopt;
    // Pads to four places: ".5" has fraction 5, which becomes 5000.
    for (int d = decimals; d < kMostDecimals; ++d) fraction *= 10;
    const std::int64_t units = whole * kDegreeUnits + fraction;
    return negative ? -units : units;
}

std::string degreeUnitsText(std::int64_t units, bool plusSign) {
    const std::int64_t magnitude = units < 0 ? -units : units;
    // The added 10000 keeps leading zeros: 625 becomes "10625", then "0625".
    std::string decimals = std::to_string(kDegreeUnits + magnitude % kDegreeUnits).substr(1);
    while (decimals.size() > 1 && decimals.back() == '0') decimals.pop_back();
    // Taken from units, since -5000 has whole part 0 and would lose its sign.
    const char* sign = units < 0 ? "-" : (plusSign ? "+" : "");
    return sign + std::to_string(magnitude / kDegreeUnits) + "." + decimals;
}

}  // namespace thermo
