#include "measure/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

namespace thermo::measure {

namespace {

// Room left in a file name for the temporary name's dot and suffix.
constexpr std::size_t kTempBaseMax = 200;
constexpr int kTempNameAttempts = 100;

SystemError failure(int errnum, const char* operation, const std::string& path) {
    return systemErrorFromErrno(errnum, std::string(operation) + " " + path);
}

// Writes everything, riding over interruptions and short writes.
int writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string tempSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    std::uint64_t bits = random();
    for (int i = 0; i < 10; ++i) {
        suffix += kDigits[bits % 36];
        bits /= 36;
    }
    return suffix;
}

std::optional<SystemError> writeInPlace(const std::string& target, const std::string& shown,
                                        std::string_view contents) {
    // Non-blocking: a FIFO nobody reads must not hang the caller.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure(errno, "open", shown);
    if (const int err = writeAll(fd, contents); err != 0) {
        ::close(fd);
        return failure(err, "write", shown);
    }
    if (::close(fd) != 0 && errno != EINTR) return failure(errno, "close", shown);
    return std::nullopt;
}

void syncDirectory(const std::string& dir) {
    // Makes the rename itself durable; a file system that cannot do this
    // still has the new file in place, so failures are not reported.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<SystemError> ReplaceFileContents(const std::string& path, std::string_view contents) {
    if (path.empty()) return failure(ENOENT, "create", path);

    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }

    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return failure(EISDIR, "create", path);
    if (exists && !S_ISREG(st.st_mode)) return writeInPlace(target, path, contents);
    // The rename would replace a file its owner made read-only; refuse as an
    // open for writing would.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return failure(errno, "open", path);

    const std::size_t slash = target.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) return failure(EISDIR, "create", path);

    // Hidden, and short enough to be a valid name even when the target's
    // own name is too long (which then fails at the rename, as it should).
    const std::string tempStem = dir + "." + base.substr(0, kTempBaseMax) + ".";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        temp = tempStem + tempSuffix() + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) return failure(errno, "create", path);

    auto abandon = [&](int err, const char* operation) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return failure(err, operation, path);
    };

    // Best effort: a mode the file system refuses still leaves a good report.
    if (exists) ::fchmod(fd, st.st_mode & 07777);

    if (const int err = writeAll(fd, contents); err != 0) return abandon(err, "write");
    if (::fsync(fd) != 0) return abandon(errno, "write");
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) return abandon(errno, "write");
    if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno, "replace");

    syncDirectory(dir);
    return std::nullopt;
}

}  // namespace thermo::measure
