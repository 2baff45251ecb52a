#pragma once
// Replacing a small file as a whole, so that a reader at any moment finds
// either the previous contents or the new ones, never an empty or half-written
// file, and a failure leaves the previous file as it was.
//
// The contents go to a fresh temporary file beside the target (created
// exclusively, under a unique hidden name), are flushed to the disk, and the
// temporary file is renamed over the target. The temporary file never
// outlives the call, whether it succeeds or not.
//
//  - A relative path is taken relative to the current directory.
//  - An existing target keeps its permission bits, and one that may not be
//    written (read-only to this user) is refused, not replaced.
//  - A symbolic link is followed: the file it points to is replaced and the
//    link stays.
//  - A target that exists but is not a regular file (a character device, a
//    FIFO) cannot be replaced by a rename; it is written in place. A
//    directory, or a path ending in "/", fails with EISDIR.

#include <optional>
#include <string>
#include <string_view>

#include "state/error.h"

namespace thermo::measure {

// Nothing on success; otherwise the first failure with its errno.
std::optional<SystemError> ReplaceFileContents(const std::string& path, std::string_view contents);

}  // namespace thermo::measure
