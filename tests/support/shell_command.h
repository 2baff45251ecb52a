#pragma once
// Other programs run through the shell, for the tests and benchmarks that
// compare with them (digitemp, OWFS). The command line must be built from
// the caller's own paths and numbers only: the shell reads it as it stands.

#include <cstdio>
#include <string>

namespace thermo::testing {

// Runs `command` and returns its standard output and standard error.
inline std::string runShellCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

}  // namespace thermo::testing
