#include "settings/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace thermo {

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result: a deferred write error can surface
    // only here.
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

// The file a path leads to: a symbolic link is followed so that replacing the
// file keeps the link. A dangling link or a missing file is taken as it is.
std::string targetOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, std::string_view data, int& errnum) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            errnum = errno;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Removes the temporary file unless the rename has taken it.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

  private:
    std::string path_;
};

}  // namespace

std::optional<SystemError> readWholeFile(const std::string& path, std::string& contents) {
    contents.clear();
    // Not blocking on open: a FIFO in place of the file must not hang the
    // program; only a regular file is read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return systemErrorFromErrno(errno, "open " + path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return systemErrorFromErrno(errno, "stat " + path);
    if (!S_ISREG(st.st_mode))
        return systemErrorFromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                                    "read " + path + " (not a regular file)");
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        contents.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int errnum = errno;
            contents.clear();
            return systemErrorFromErrno(errnum, "read " + path);
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::optional<SystemError> replaceFileContents(const std::string& path, std::string_view contents) {
    const std::string target = targetOf(path);
    const std::string directory = directoryOf(target);

    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    // Renaming over a directory, a device or a FIFO would replace it with a
    // plain file (for root even /dev/null); only regular files are replaced.
    if (existed && !S_ISREG(old.st_mode))
        return systemErrorFromErrno(S_ISDIR(old.st_mode) ? EISDIR : EINVAL,
                                    "write " + target + " (not a regular file)");
    const mode_t mode = existed ? (old.st_mode & 07777) : 0666;

    // A hidden name beside the target, so the rename stays within one
    // file system and a directory listing does not show it as settings.
    const std::string stem = directory + "/." + baseNameOf(target) + ".tmp-";
    int fdNumber = -1;
    int openErrno = 0;
    std::string tempPath;
    for (int attempt = 0; attempt < 100 && fdNumber < 0; ++attempt) {
        tempPath = stem + std::to_string(QRandomGenerator::global()->generate());
        fdNumber = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        openErrno = errno;
        if (fdNumber < 0 && openErrno != EEXIST) break;
    }
    if (fdNumber < 0)
        return systemErrorFromErrno(openErrno, "create a temporary file in " + directory);
    FileDescriptor fd(fdNumber);
    TemporaryFile temp(tempPath);

    if (existed) {
        // The umask has trimmed the creation mode; the old file's own bits
        // win. An owner change is only possible for root and is best effort.
        if (::fchmod(fd.get(), mode) != 0)
            return systemErrorFromErrno(errno, "set the permissions of " + tempPath);
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd.get(), old.st_uid, old.st_gid);
        }
    }

    int errnum = 0;
    if (!writeAll(fd.get(), contents, errnum))
        return systemErrorFromErrno(errnum, "write " + tempPath);
    if (::fsync(fd.get()) != 0) return systemErrorFromErrno(errno, "flush " + tempPath);
    if (fd.close() != 0) return systemErrorFromErrno(errno, "close " + tempPath);
    if (::rename(tempPath.c_str(), target.c_str()) != 0)
        return systemErrorFromErrno(errno, "rename " + tempPath + " to " + target);
    temp.release();

    // The rename is in place; flushing the directory makes it survive a power
    // cut. Its failure cannot undo the replacement, so it is not reported.
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

}  // namespace thermo
