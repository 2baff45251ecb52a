#pragma once
// The one rule by which text becomes an integer, shared by the settings file
// and the interval field: optional leading spaces, then either decimal digits
// after at most one sign within the signed 32-bit range, or, unsigned,
// hexadecimal digits after "0x", "0X", "$", "x" or "X" whose value fits in
// 32 bits, taken as two's complement ("$FFFFFFFF" is -1). Anything else,
// including characters after the number, does not convert.

#include <cstdint>
#include <optional>
#include <string_view>

namespace thermo {

[[nodiscard]] std::optional<std::int32_t> parseIntegerText(std::string_view text);

}  // namespace thermo
