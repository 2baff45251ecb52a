#pragma once
// One key of an INI file at a time, the way the program's settings are kept:
// every read opens and parses the file afresh, every write is a whole
// load-change-save of the file through an atomic replacement, so a write
// changes or adds that one key and leaves every other key, section and
// comment where it was.
//
// Syntax: "[Section]" lines, "key=value" lines, comment lines starting with
// ";" or "#". Section and key names compare without regard to ASCII letter
// case. Blanks around names and values are not part of them. When a key
// appears twice in a section, the first occurrence is the one read, as the
// Windows INI reader does; a write of that key replaces all its occurrences in
// the section by the one new line, at the place of the first. A section that
// appears twice reads as one, its keys gathered under the first header. Blank
// lines are laid out anew by a write. Lines that are neither a section, a key
// nor a comment are ignored when reading and are not carried over by a write.
// A NUL byte reads as a blank, so the text after it is not lost. Files are
// taken as bytes; the program's text is UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/error.h"

namespace thermo::ini {

// A string value arrives through a buffer of this many bytes, the last of
// which holds the terminator: at most 2047 bytes of the value arrive.
inline constexpr std::size_t kValueBufferSize = 2048;

// Cuts `value` to what fits a buffer of `bufferSize` bytes (bufferSize - 1
// bytes of text). A cut that would split a UTF-8 sequence moves back to the
// start of that sequence, so the text never ends in a broken character.
std::string cutToBuffer(std::string_view value, std::size_t bufferSize = kValueBufferSize);

// The value of `key` in `section`, cut as above; `defaultValue` when the
// file, the section or the key is missing, or the file cannot be read.
// Reading never fails.
std::string readString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::size_t bufferSize = kValueBufferSize);

// The value read as a string (as above) and converted by the integer rule
// (parseIntegerText); `defaultValue` when missing or when it does not convert.
std::int32_t readInteger(const std::string& path, std::string_view section, std::string_view key,
                         std::int32_t defaultValue);

// Sets `key` in `section` to `value`, creating the file and the section when
// missing. A line break in `value` is written as a blank: a value is one line
// and must not be able to add lines of its own to the file. Fails when the
// existing file cannot be read (it would otherwise be lost) or the new one
// cannot be written; the file is then as it was.
std::optional<SystemError> writeString(const std::string& path, std::string_view section,
                                       std::string_view key, std::string_view value);

// Writes the integer in plain decimal, with a leading "-" when negative.
std::optional<SystemError> writeInteger(const std::string& path, std::string_view section,
                                        std::string_view key, std::int32_t value);

}  // namespace thermo::ini
