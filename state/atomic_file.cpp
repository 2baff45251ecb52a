#include "state/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>

#include "state/fd_write.h"
#include "state/safe_path.h"
#include "state/unique_fd.h"

namespace thermo {

namespace {

// Room left in a file name (at most 255 bytes) for the temporary name's
// additions.
constexpr std::size_t kTempBaseMax = 200;
constexpr std::string_view kTempMark = ".ds18b20-";
constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kTempRandomLength = 10;
constexpr int kTempNameAttempts = 100;
// A link swapped in while we work is looked at afresh this many times.
constexpr int kSwapRetries = 3;
constexpr std::time_t kStaleAfterSeconds = 60 * 60;
// The small files read whole are a few hundred bytes; a settings file this
// large was never written by a person or by this program.
constexpr std::size_t kMaxWholeFile = 64 * 1024 * 1024;

SystemError failure(int errnum, const std::string& operation, const std::string& path) {
    return systemErrorFromErrno(errnum, operation + " " + path);
}

std::string randomLetters() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string letters;
    std::uint64_t bits = random();
    for (std::size_t i = 0; i < kTempRandomLength; ++i) {
        letters += kLetters[bits % 36];
        bits /= 36;
    }
    return letters;
}

std::string temporaryStem(std::string_view targetName) {
    return "." + std::string(targetName.substr(0, kTempBaseMax)) + std::string(kTempMark);
}

Status writeInPlace(int fd, bool truncate, std::string_view contents, const std::string& path) {
    if (truncate && ::ftruncate(fd, 0) != 0) return failure(errno, "empty", path);
    if (Status written = writeAll(fd, contents, path); !written.ok()) return written;
    // A device or a FIFO may not sync; the data went out all the same.
    if (truncate && ::fsync(fd) != 0) return failure(errno, "flush", path);
    return success();
}

void syncFolder(int folder) {
    // Makes the rename itself durable; a file system that cannot do this
    // still has the new file in place, so a failure is not reported.
    UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

bool folderRefused(int errnum) { return errnum == EACCES || errnum == EPERM; }

// How one attempt ended when it did not fail: a link put in place while it
// worked sends the caller round again.
enum class Attempt { Written, LinkSwappedIn };

Result<Attempt> attemptOf(const Status& status) {
    if (!status.ok()) return status.error();
    return Attempt::Written;
}

Result<Attempt> writeOnce(const std::string& path, std::string_view contents,
                          const AtomicWritePolicy& policy) {
    FilePlace place;
    if (Status located = locateFile(path, place); !located.ok()) return located.error();
    const int folder = place.folder.get();
    const char* name = place.name.c_str();

    UniqueFd target;
    struct stat old {};
    if (place.exists) {
        if (S_ISDIR(place.st.st_mode)) return failure(EISDIR, "open", path);
        const bool refuseOthers = policy.nonRegular == AtomicWritePolicy::NonRegular::Refuse;
        if (!S_ISREG(place.st.st_mode) && refuseOthers)
            return failure(EINVAL, "write (not a regular file)", path);
        // Opening for writing is the test of whether this user may write it
        // (and, for a FIFO, does not wait for a reader).
        target = UniqueFd(
            ::openat(folder, name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (!target.valid()) {
            if (errno == ELOOP) return Attempt::LinkSwappedIn;
            return failure(errno, "open", path);
        }
        if (::fstat(target.get(), &old) != 0) return failure(errno, "open", path);
        if (!S_ISREG(old.st_mode)) {
            if (refuseOthers) return failure(EINVAL, "write (not a regular file)", path);
            return attemptOf(writeInPlace(target.get(), false, contents, path));
        }
    }
    const bool inPlaceAllowed =
        target.valid() && policy.closedFolder == AtomicWritePolicy::ClosedFolder::WriteInPlace;

    const std::string stem = temporaryStem(place.name);
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; attempt < kTempNameAttempts && !fd.valid(); ++attempt) {
        temp = stem + randomLetters() + std::string(kTempEnd);
        fd = UniqueFd(::openat(folder, temp.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               target.valid() ? 0600 : 0666));
        if (!fd.valid() && errno != EEXIST) break;
    }
    if (!fd.valid()) {
        const int err = errno;
        if (folderRefused(err) && inPlaceAllowed)
            return attemptOf(writeInPlace(target.get(), true, contents, path));
        return failure(err, "create a temporary file beside", path);
    }

    auto abandon = [&](SystemError error) {
        fd.reset();
        ::unlinkat(folder, temp.c_str(), 0);
        return error;
    };
    if (target.valid()) {
        // The old file's owner (only root may give a file away; best effort)
        // and then its permission bits, which a change of owner may clear.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd.get(), old.st_uid, old.st_gid);
        }
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0)
            return abandon(failure(errno, "set the permissions of a temporary file beside", path));
    }
    if (Status written = writeAll(fd.get(), contents, path); !written.ok())
        return abandon(written.error());
    if (::fsync(fd.get()) != 0) return abandon(failure(errno, "flush", path));
    if (fd.close() != 0) return abandon(failure(errno, "write", path));
    if (::renameat(folder, temp.c_str(), folder, name) != 0) {
        const int err = errno;
        if (folderRefused(err) && inPlaceAllowed) {
            ::unlinkat(folder, temp.c_str(), 0);
            return attemptOf(writeInPlace(target.get(), true, contents, path));
        }
        return abandon(failure(err, "replace", path));
    }
    syncFolder(folder);
    return Attempt::Written;
}

}  // namespace

Status writeFileAtomically(const std::string& path, std::string_view contents,
                           const AtomicWritePolicy& policy) {
    for (int attempt = 0; attempt <= kSwapRetries; ++attempt) {
        const Result<Attempt> tried = writeOnce(path, contents, policy);
        if (!tried.ok()) return tried.error();
        if (*tried == Attempt::Written) return success();
    }
    return failure(ELOOP, "open", path);
}

Result<std::string> readWholeFile(const std::string& path) {
    return readRegularFile(path, kMaxWholeFile);
}

bool isTemporaryNameFor(std::string_view name, std::string_view targetName) {
    const std::string stem = temporaryStem(targetName);
    if (name.size() != stem.size() + kTempRandomLength + kTempEnd.size()) return false;
    if (!name.starts_with(stem) || !name.ends_with(kTempEnd)) return false;
    for (const char c : name.substr(stem.size(), kTempRandomLength))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

std::size_t removeStaleTemporaries(const std::string& targetPath) {
    FilePlace place;
    if (!locateFile(targetPath, place).ok()) return 0;
    UniqueFd listing(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return 0;
    DIR* dir = ::fdopendir(listing.get());
    if (dir == nullptr) return 0;
    listing.release();  // closedir closes it
    const std::time_t now = std::time(nullptr);
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryNameFor(entry->d_name, place.name)) continue;
        struct stat st {};
        if (::fstatat(place.folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime <= kStaleAfterSeconds) continue;
        if (::unlinkat(place.folder.get(), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace thermo
