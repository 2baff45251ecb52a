#pragma once
// Whole-file reads and replacements for small text files that other programs
// (and the user's editor) may read at any moment.
//
// A replacement never shows a reader an empty or half-written file, and a
// failure never damages the old one: the new contents go to a new file in the
// same directory, are flushed to disk, take the old file's permission bits
// (and its owner, where that is allowed), and are then renamed over the old
// file; the directory is flushed after the rename. A symbolic link is followed,
// so the file it leads to is replaced and the link stays a link. Whatever
// fails, no temporary file is left behind.

#include <optional>
#include <string>
#include <string_view>

#include "state/error.h"

namespace thermo {

// Reads the whole file into `contents`. A missing file is an error of kind
// NotFound with errno ENOENT, so callers can tell "no file yet" from "cannot
// read it".
std::optional<SystemError> readWholeFile(const std::string& path, std::string& contents);

// Replaces the file (creating it when missing) with `contents`. A new file
// gets the usual 0666 less the umask.
std::optional<SystemError> replaceFileContents(const std::string& path, std::string_view contents);

}  // namespace thermo
