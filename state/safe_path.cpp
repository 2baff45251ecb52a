/*
 * Resolves paths one name at a time through open folder descriptors, so that each symbolic link is
 * checked before it is followed. walkFolder handles the folder part and locateFile the last name,
 * leaving an open folder and a name in FilePlace. openRegularFile opens that name relative to the
 * folder and checks what it got; readRegularFile reads from the result with a size bound. Errors
 * name the path the caller gave, not the link target being walked at the time.
 */
#include "state/safe_path.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace thermo {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;
// A link swapped in while a file is opened is looked at afresh this many
// times.
constexpr int kSwapRetries = 3;

SystemError failure(int errnum, const std::string& operation, const std::string& path) {
    return systemErrorFromErrno(errnum, operation + " " + path);
}

SystemError refusedLink(const std::string& path) {
    return failure(EACCES, "follow another user's link in a shared folder at", path);
}

// One link budget for a whole lookup, passed by reference through the recursion and the rounds of
// locateFile, so links among the folders and at the last name count together. It only refers to
// the options and the path, which must outlive it.
struct Walk {
    const WalkOptions& options;
    const std::string& reported;
    int linksLeft = kMaxLinks;
};

// The text of the link open as `fd` (O_PATH | O_NOFOLLOW), or of `name` in
// `folder` when `fd` is -1.
Result<std::string> linkText(int fd, int folder, const char* name, const std::string& reported) {
    // readlinkat neither ends the text with a null nor reports truncation. The spare byte makes a
    // cut visible: a result that fills the whole buffer is refused as too long.
    std::string target(PATH_MAX + 1, '\0');
    // With an empty name, readlinkat reads the link that the descriptor itself refers to, so the
    // text comes from the very link that was checked, even if its name has been replaced since.
    const ssize_t n = fd >= 0 ? ::readlinkat(fd, "", target.data(), target.size())
                              : ::readlinkat(folder, name, target.data(), target.size());
    if (n < 0) return failure(errno, "read the link", reported);
    if (static_cast<std::size_t>(n) >= target.size())
        return failure(ENAMETOOLONG, "read the link", reported);
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) return failure(ENOENT, "open", reported);
    return target;
}

Result<UniqueFd> walkFolder(int base, std::string_view path, Walk& walk) {
    const bool absolute = !path.empty() && path.front() == '/';
    // An absolute path starts at the root and ignores base; this also holds for absolute link
    // targets met in the recursion.
    UniqueFd current(::openat(absolute ? AT_FDCWD : base, absolute ? "/" : ".",
                              O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return failure(errno, "open", walk.reported);

    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t slash = path.find('/', pos);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string name(path.substr(pos, end - pos));
        pos = end + 1;
        // Doubled and trailing slashes give empty names: "a//b/" walks just "a" and "b".
        if (name.empty() || name == ".") continue;

        // O_PATH with O_NOFOLLOW opens a link itself instead of failing. The fstat below and the
        // later step then concern the same object, whatever happens to the name in between.
        UniqueFd next(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT && walk.options.createFolders) {
            // EEXIST means another process made the name first. It is opened and checked below
            // like one that was there from the start.
            if (::mkdirat(current.get(), name.c_str(), walk.options.folderMode) != 0 &&
                errno != EEXIST)
                return failure(errno, "create the folder", walk.reported);
            next = UniqueFd(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.valid()) return failure(errno, "open", walk.reported);
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) return failure(errno, "open", walk.reported);

        if (S_ISLNK(st.st_mode)) {
            if (!mayFollowLink(current.get(), st)) return refusedLink(walk.reported);
            // The 40th link leaves 0 and is still followed; the 41st gives -1 and ELOOP. This also
            // ends the recursion when links lead to each other.
            if (--walk.linksLeft < 0) return failure(ELOOP, "open", walk.reported);
            Result<std::string> target = linkText(next.get(), -1, nullptr, walk.reported);
            if (!target.ok()) return target.error();
            // A relative target counts from the folder that holds the link, which is current, not
            // from the base of the walk.
            Result<UniqueFd> reached = walkFolder(current.get(), *target, walk);
            if (!reached.ok()) return reached.error();
            current = std::move(reached).value();
        } else if (S_ISDIR(st.st_mode)) {
            current = std::move(next);
        } else {
            return failure(ENOTDIR, "open", walk.reported);
        }
    }
    return current;
}

// Splits `path` into its folder part ("." when none) and its last name.
std::pair<std::string_view, std::string> splitLast(std::string_view path) {
    // "wx.txt" gives "." and "wx.txt", "/wx.txt" gives "/" and "wx.txt". "/srv/" leaves the name
    // empty, which locateFile answers with EISDIR.
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {".", std::string(path)};
    return {slash == 0 ? std::string_view("/") : path.substr(0, slash),
            std::string(path.substr(slash + 1))};
}

}  // namespace

// In a sticky folder that everyone may write, a link is followed only if it belongs to this user
// or to the folder's owner. In a root-owned folder of mode 1777, root's links and one's own pass
// and those of others do not. A folder that cannot be examined counts as a refusal.
bool mayFollowLink(int folder, const struct stat& link) {
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) return false;
    const bool sharedSticky = (dir.st_mode & S_IWOTH) != 0 && (dir.st_mode & S_ISVTX) != 0;
    return !sharedSticky || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

Result<UniqueFd> openFolderSafely(int base, std::string_view path, const WalkOptions& options,
                                  const std::string& reported) {
    Walk walk{options, reported};
    return walkFolder(base, path, walk);
}

// A missing last name is a success with exists false, so that callers can create it; place.st then
// describes nothing. A missing folder on the way is still an error, unless the options have it
// created.
Status locateFile(const std::string& path, FilePlace& place, const WalkOptions& options) {
    if (path.empty()) return failure(ENOENT, "open", path);
    Walk walk{options, path};
    int base = AT_FDCWD;
    UniqueFd held;  // keeps `base` open while the folder part is walked
    std::string_view remaining = path;
    std::string target;
    for (;;) {
        auto [folderPart, name] = splitLast(remaining);
        Result<UniqueFd> folder = walkFolder(base, folderPart, walk);
        if (!folder.ok()) return folder.error();
        place.folder = std::move(folder).value();
        place.name = std::move(name);
        if (place.name.empty()) return failure(EISDIR, "open", path);

        if (::fstatat(place.folder.get(), place.name.c_str(), &place.st, AT_SYMLINK_NOFOLLOW) !=
            0) {
            if (errno != ENOENT) return failure(errno, "open", path);
            place.exists = false;
            return success();
        }
        if (!S_ISLNK(place.st.st_mode)) {
            place.exists = true;
            return success();
        }
        if (!mayFollowLink(place.folder.get(), place.st)) return refusedLink(path);
        if (--walk.linksLeft < 0) return failure(ELOOP, "open", path);
        Result<std::string> text = linkText(-1, place.folder.get(), place.name.c_str(), path);
        if (!text.ok()) return text.error();
        // remaining is a view into target and base a bare number owned by held, so both owners
        // live outside the loop. The previous text and folder are released only here, after the
        // walk that needed them. For a link to "data/wx.txt", the next round walks "data" from the
        // link's folder.
        target = std::move(text).value();
        held = std::move(place.folder);
        base = held.get();
        remaining = target;
    }
}

Result<UniqueFd> openRegularFile(const std::string& path, int flags, mode_t mode,
                                 const WalkOptions& options) {
    for (int attempt = 0;; ++attempt) {
        FilePlace place;
        if (Status located = locateFile(path, place, options); !located.ok())
            return located.error();
        if (place.exists) {
            if (S_ISDIR(place.st.st_mode)) return failure(EISDIR, "open", path);
            if (!S_ISREG(place.st.st_mode))
                return failure(EINVAL, "open (not a regular file)", path);
        } else if ((flags & O_CREAT) == 0) {
            return failure(ENOENT, "open", path);
        }
        // The name may have changed since the look. O_NOFOLLOW makes a new link fail with ELOOP,
        // and O_NONBLOCK keeps a FIFO from blocking the open.
        UniqueFd fd(::openat(place.folder.get(), place.name.c_str(),
                             flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
        if (!fd.valid()) {
            // A link or something else put in place since the look: again.
            if ((errno == ELOOP || errno == ENXIO) && attempt < kSwapRetries) continue;
            return failure(errno, "open", path);
        }
        // The earlier type check went by name; this one judges the descriptor that is handed out.
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return failure(errno, "open", path);
        if (S_ISREG(st.st_mode)) return fd;
        if (S_ISDIR(st.st_mode)) return failure(EISDIR, "open", path);
        return failure(EINVAL, "open (not a regular file)", path);
    }
}

Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
    Result<UniqueFd> opened = openRegularFile(path, O_RDONLY);
    if (!opened.ok()) return opened.error();
    const UniqueFd fd = std::move(opened).value();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failure(errno, "read", path);
    // Refuses a file already too large before any memory is reserved for it.
    if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > maxBytes)
        return failure(EFBIG, "read", path);
    std::string contents;
    contents.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    // The end is where read returns 0, not the size seen above. With maxBytes 100 and 70 bytes
    // held, a further 40 give EFBIG, and no partial text is returned.
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(errno, "read", path);
        }
        if (n == 0) return contents;
        // Grown while read: the bound holds all the same.
        if (contents.size() + static_cast<std::size_t>(n) > maxBytes)
            return failure(EFBIG, "read", path);
        contents.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace thermo
