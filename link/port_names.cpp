/*
 * Turns port numbers into names and such names into default device paths, purely as text.
 */
#include "link/port_names.h"

namespace thermo {

std::string portName(std::int32_t port) {
    const auto c = static_cast<char>(static_cast<std::uint8_t>(48 + port));
    return std::string("COM") + c;
}

std::optional<std::string> defaultPortPath(const std::string& name) {
    if (name.size() != 4 || name.compare(0, 3, "COM") != 0) return std::nullopt;
    const char c = name[3];
    // "COM0" has to stop here, since '0' - '1' would give "/dev/ttyS-1".
    if (c < '1' || c > '9') return std::nullopt;
    return "/dev/ttyS" + std::to_string(c - '1');
}

}  // namespace thermo
