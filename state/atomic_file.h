#pragma once
// Reading and replacing the program's small files (the weather report, the
// settings file), which other programs and the user's editor read at any
// moment and which may sit in folders other users can write.
//
// A replacement goes to a temporary file beside the target, named
// ".<name>.ds18b20-<10 letters or digits>.tmp", which is flushed to the disk
// and renamed over the target; the folder is flushed after the rename. A
// reader therefore finds the old contents or the new ones, never an empty or
// half-written file, and a failure leaves the old file as it was. The
// temporary file never outlives the call; one left by a killed process is
// removed by removeStaleTemporaries.
//
// Symbolic links, at the last name and at every folder on the way, are
// followed by the rule of state/safe_path.h; a link that rule refuses fails
// the call with EACCES and nothing is touched. Each folder is opened once and
// every later step works relative to it (openat, O_NOFOLLOW on the last name,
// renameat), so a link put in place between the check and the write is never
// followed: the rename replaces the link itself. A followed link stays a link
// and the file it leads to is replaced (a dangling one gets its file
// created).
//
// An existing target keeps its permission bits and, where the system allows
// it (root), its owner and group. A target this user may not open for
// writing is refused with the open's errno and left as it is, even where the
// folder would allow the rename. A directory, or a path ending in "/", fails
// with EISDIR. A relative path is taken relative to the current directory.

#include <cstddef>
#include <string>
#include <string_view>

#include "state/result.h"

namespace thermo {

struct AtomicWritePolicy {
    // What a target that exists but is not a regular file (a character
    // device, a FIFO) gets: a rename would swap it for a plain file.
    enum class NonRegular {
        WriteInPlace,  // opened without blocking and written as it is
        Refuse,        // EINVAL, left as it is
    } nonRegular = NonRegular::Refuse;

    // When the folder refuses the temporary file or the rename (EACCES,
    // EPERM: a folder of another user, a sticky folder) but the target exists
    // and may be written: write it in place (truncated, written, flushed),
    // which a reader may catch half-written; or fail with the folder's errno.
    enum class ClosedFolder {
        WriteInPlace,
        Fail,
    } closedFolder = ClosedFolder::Fail;
};

// Replaces (or creates, with 0666 less the umask) the file at `path` with
// `contents`. On failure, the first one, with its errno and the operation and
// path it was doing.
Status writeFileAtomically(const std::string& path, std::string_view contents,
                           const AtomicWritePolicy& policy);

// Reads the whole file, following links by the rule above. A missing file is
// an error with errno ENOENT, so callers can tell "no file yet" from "cannot
// read it"; something other than a regular file (a FIFO, which is never
// opened, a directory) is an error too, and so is a file of more than 64 MiB
// (EFBIG), which none of these small files ever is.
Result<std::string> readWholeFile(const std::string& path);

// Whether `name` is the name of one of our temporary files for a target
// named `targetName` (the last component of its path).
bool isTemporaryNameFor(std::string_view name, std::string_view targetName);

// Removes the temporary files that writes of `targetPath` left beside the
// file it leads to (links followed by the rule above), where they are
// regular files of this user that were last changed more than an hour ago.
// Other files, however alike their names, are left alone. Failures are not
// reported: this is tidying. Returns how many were removed.
std::size_t removeStaleTemporaries(const std::string& targetPath);

}  // namespace thermo
