#pragma once
// Port names and where they lead. A port's name is "COM" followed by the
// character 48 + n (lowest eight bits), so 5 gives "COM5" and 10 "COM:".
// A resolver turns a name into a device path; the settings supply one that
// reads the [Ports] section and falls back to the default mapping.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace thermo {

std::string portName(std::int32_t port);

// "COM<digit d>" -> "/dev/ttyS<d-1>" for d = 1..9; no path otherwise.
std::optional<std::string> defaultPortPath(const std::string& name);

using PortPathResolver = std::function<std::optional<std::string>(const std::string& name)>;

}  // namespace thermo
