// The integer rule against a second implementation written another way
// (std::from_chars over the pieces the rule names): any input on which the two
// disagree aborts, with both answers printed.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "state/integer_text.h"

namespace {

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Hexadecimal digits only, at least one, value within 32 bits.
std::optional<std::int32_t> referenceHex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!isHexDigit(c)) return std::nullopt;
    // Leading zeros carry no value; what is left must be at most 8 digits.
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// At most one sign, then decimal digits only, within the signed 32-bit range.
std::optional<std::int32_t> referenceDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (!isDecimalDigit(c)) return std::nullopt;
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    if (text.size() > 10) return std::nullopt;
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> reference(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return referenceHex(text.substr(2));
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X'))
        return referenceHex(text.substr(1));
    return referenceDecimal(text);
}

void printAnswer(const char* who, const std::optional<std::int32_t>& answer) {
    if (answer)
        std::fprintf(stderr, "  %s: %d\n", who, *answer);
    else
        std::fprintf(stderr, "  %s: does not convert\n", who);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> got = thermo::parseIntegerText(text);
    const std::optional<std::int32_t> want = reference(text);
    if (got != want) {
        std::fprintf(stderr, "integer rule disagrees on %zu bytes:\n", size);
        printAnswer("parseIntegerText", got);
        printAnswer("reference", want);
        std::abort();
    }
    return 0;
}
