#pragma once
// One key of an INI file at a time, the way the program's settings are kept:
// every read opens and parses the file afresh, every write is a whole
// load-change-save of the file through an atomic replacement
// (state/atomic_file.h) that changes only the written key's line.
//
// Reading. The file is taken as bytes (the program's text is UTF-8); a UTF-8
// signature at the very start (or two of them) is not part of the text, and
// a NUL byte reads as a blank. Lines end at CR LF, LF or CR. Leading blanks (space, tab) of a
// line are not looked at. A line is then
//   - a comment when it starts with ";" or "#";
//   - a section header when it starts with "[" and has a "]" later on the
//     line: the name is what lies between them, without blanks at its ends;
//     what follows the "]" is ignored; a "[" line without its "]" is ignored;
//   - a key when it holds a "=" after at least one other character: the name
//     is what precedes the first "=", the value what follows it, each without
//     blanks at its ends;
//   - ignored otherwise (text without "=", "=value").
// Keys before the first header are in the section named "". Section and key
// names compare without regard to ASCII letter case. A section that appears
// twice reads as one, and when a key appears more than once in it, the first
// in the file is the one read, as the Windows INI reader does.
//
// Writing a key changes the value of the line that reading takes the key
// from, keeping the line's spelling of the name and its blanks before the
// value; or, when the section has no such key, adds "key=value" after the
// last key of the section's first header (right after the header when it
// has none); or, when the file has no such section, adds a blank line, the
// header and the key at the end. Every other byte is kept: comments, ignored
// lines, duplicates, other sections, the signature, NUL bytes and line ends.
// An added key's line ends like the line before it; other new lines like
// the file's first line (LF in a new file).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/result.h"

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

// Every key of `section` with its value, in the file's order, by the
// reading rules above (a key that appears twice is listed once, with the
// first value); empty when the file or the section is missing.
std::vector<std::pair<std::string, std::string>> readKeys(const std::string& path,
                                                          std::string_view section);

// The value read as a string (as above) and converted by the integer rule
// (parseIntegerText); `defaultValue` when missing or when it does not convert.
std::int32_t readInteger(const std::string& path, std::string_view section, std::string_view key,
                         std::int32_t defaultValue);

// `text` (a whole file) with `key` in `section` set to `value` by the rules
// above; `value` must already be one line.
std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

// Sets `key` in `section` to `value`, creating the file and the section when
// missing. A line break or NUL in `value` is written as a blank: a value is
// one line and must not be able to add lines of its own to the file. Fails
// when the existing file cannot be read (it would otherwise be lost), when
// this user may not write it (a read-only file stays as it is), when it is
// not a regular file, or when the new one cannot be written; the file is
// then as it was. A section or key name that could not be read back (empty
// key, "=", "]" or a line break in it, blanks at its ends) fails with EINVAL.
Status writeString(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value);

// Writes the integer in plain decimal, with a leading "-" when negative.
Status writeInteger(const std::string& path, std::string_view section, std::string_view key,
                    std::int32_t value);

}  // namespace thermo::ini
