#pragma once
// Resolving and opening the paths of the files the program reads and writes
// itself (the weather report, the settings file, the log's month files),
// which may lead through folders other users can write.
//
// Symbolic links. Every link met while a path is resolved, at any position
// (a folder on the way as well as the last name, and the links those lead
// to), is followed only where the kernel's fs.protected_symlinks rule lets
// this user follow it, whether or not that rule is switched on, and for root
// as well: the link is not in a folder that is both world-writable and
// sticky, or this user owns the link, or the folder's owner owns it.
// Otherwise resolving fails with EACCES. The path is walked one name at a
// time with openat and O_NOFOLLOW, each folder held open (O_PATH) while the
// next name is looked up in it, so a link swapped in behind the check is
// never followed. At most 40 links are followed in one path (ELOOP), as the
// kernel's own limit. ".." goes to the parent of the folder actually
// reached, as the kernel resolves it.
//
// Opening. Only regular files are opened for reading or appending: the type
// is looked at before the open and again on the open descriptor, and the
// open never waits (O_NONBLOCK), so a FIFO, a device or a directory at the
// path is refused (EISDIR for a directory, EINVAL for the others) without
// blocking and without being opened for reading.

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "state/result.h"
#include "state/unique_fd.h"

namespace thermo {

struct WalkOptions {
    // Folders missing on the way are made (with folderMode less the umask),
    // as mkdir -p would.
    bool createFolders = false;
    mode_t folderMode = 0777;
};

// The kernel's fs.protected_symlinks rule for the link `link` (its lstat)
// found in the folder `folder` (open, O_PATH will do).
bool mayFollowLink(int folder, const struct stat& link);

// Opens the folder `path` names, relative to `base` (AT_FDCWD: the current
// directory) unless absolute, as an O_PATH descriptor. A failure names
// `reported` (the path the caller was asked for).
Result<UniqueFd> openFolderSafely(int base, std::string_view path, const WalkOptions& options,
                                  const std::string& reported);

// Where a path leads: the folder of its last name, held open, and the name
// there, links at the last name followed too (a dangling link gives the place
// of the file it names). `st` is the lstat of that name when it exists: never
// a link.
struct FilePlace {
    UniqueFd folder;
    std::string name;
    bool exists = false;
    struct stat st {};
};

// A path ending in "/" fails with EISDIR, an empty one with ENOENT.
Status locateFile(const std::string& path, FilePlace& place, const WalkOptions& options = {});

// Opens the regular file at `path` with `flags` (O_RDONLY, or O_WRONLY |
// O_APPEND with or without O_CREAT; O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and
// O_CLOEXEC are added), links followed by the rule above.
Result<UniqueFd> openRegularFile(const std::string& path, int flags, mode_t mode = 0666,
                                 const WalkOptions& options = {});

// The whole of the regular file at `path`, read in bounded pieces; a file of
// more than `maxBytes` is refused with EFBIG, so a runaway file never fills
// the memory.
Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace thermo
