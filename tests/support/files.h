/*
 * Moves a file's bytes to and from a string unchanged, through binary streams.
 */
#pragma once
// Whole-file reads and writes for tests.

#include <fstream>
#include <iterator>
#include <string>

namespace thermo::testing {

// A file that cannot be opened reads as empty, like an empty one.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

}  // namespace thermo::testing
