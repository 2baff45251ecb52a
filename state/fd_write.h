#pragma once
// Writing all of a text to an open descriptor, for the files the program
// writes itself (the weather file, the settings file, the history log).

#include <string>
#include <string_view>

#include "state/result.h"

namespace thermo {

// Writes every byte of `bytes` to `fd`, again after a signal cut a write
// short; the first failing write gives its errno as "write <path>".
Status writeAll(int fd, std::string_view bytes, const std::string& path);

}  // namespace thermo
