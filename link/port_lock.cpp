#include "link/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>

namespace thermo {

namespace {

std::string lockFileName(const std::string& devicePath) {
    std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return "LCK.." + name;
}

bool processRunning(pid_t pid) {
    if (pid <= 0) return false;
    // EPERM: it exists but belongs to someone else; still a live owner.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The file name of the program running as `pid`, empty when not readable
// (another user's process).
std::string runningProgram(pid_t pid) {
    char target[PATH_MAX + 1] = {};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(exe.c_str(), target, PATH_MAX);
    if (n <= 0) return {};
    std::string path(target, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";  // the program was replaced on disk
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    return path.substr(path.rfind('/') + 1);
}

bool sameName(const std::string& a, const std::string& b) {
    const std::string base = a.substr(a.rfind('/') + 1);
    if (base.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(base[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> uucpLockFileCandidates(const std::string& devicePath) {
    std::vector<std::string> dirs = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                     "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                     "/var/lock/lockdev", "/run/lock"};
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') dirs.emplace_back(tmp);
    const std::string name = lockFileName(devicePath);
    std::vector<std::string> files;
    files.reserve(dirs.size());
    for (std::string& dir : dirs) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        files.push_back(dir + "/" + name);
    }
    return files;
}

std::optional<pid_t> parseLockFileOwner(const std::string& contents) {
    std::size_t i = 0;
    while (i < contents.size() && std::isspace(static_cast<unsigned char>(contents[i]))) ++i;
    long long pid = 0;
    std::size_t digits = 0;
    while (i < contents.size() && std::isdigit(static_cast<unsigned char>(contents[i])) &&
           digits < 10) {
        pid = pid * 10 + (contents[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || pid <= 0 || pid > 0x7fffffff) return std::nullopt;
    return static_cast<pid_t>(pid);
}

namespace {

// Line `index` (from 0) of a lock file, empty when it has none.
std::string lockFileLine(const std::string& contents, int index) {
    std::size_t begin = 0;
    for (int i = 0; i < index; ++i) {
        begin = contents.find('\n', begin);
        if (begin == std::string::npos) return {};
        ++begin;
    }
    const std::size_t end = contents.find('\n', begin);
    if (end == std::string::npos && index > 0) return {};
    return contents.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// QLockFile takes a lock of another machine (a shared lock directory) as
// held until it is 30 s old; its pid means nothing here.
bool freshLockOfAnotherHost(int fd, const std::string& contents) {
    const std::string host = lockFileLine(contents, 2);
    if (host.empty() || host == hostName()) return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && ::time(nullptr) - st.st_mtime <= 30;
}

}  // namespace

std::string lockFileProgram(const std::string& contents) { return lockFileLine(contents, 1); }

std::optional<pid_t> uucpLockOwner(const std::string& devicePath) {
    for (const std::string& file : uucpLockFileCandidates(devicePath)) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        std::string contents(256, '\0');
        const ssize_t got = ::read(fd, contents.data(), contents.size());
        contents.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        // QLockFile keeps an flock on its file while it holds it: a file
        // locked that way is held whatever it says inside.
        const bool nativeLock = lockHeldElsewhere(probeDescriptorLock(fd, file));
        const bool otherHost = freshLockOfAnotherHost(fd, contents);
        ::close(fd);
        const std::optional<pid_t> pid = parseLockFileOwner(contents);
        if (!pid) continue;
        if (nativeLock || otherHost) return pid;
        if (!processRunning(*pid)) continue;
        // A live process under the file's pid may be another program that
        // got the pid of a dead holder; QLockFile notes its program's name
        // on the second line and so tells the two apart.
        const std::string program = lockFileProgram(contents);
        const std::string running = runningProgram(*pid);
        if (!program.empty() && !running.empty() && !sameName(program, running)) continue;
        return pid;
    }
    return std::nullopt;
}

Status lockDescriptor(int fd, const std::string& what, std::chrono::steady_clock::duration patience,
                      const std::function<void()>& refused) {
    // On a deadline rather than a count of tries: a loaded machine may sleep
    // far longer than asked between two tries.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    bool first = true;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return success();
        if (errno == EINTR) continue;
        const int error = errno;
        if (error != EWOULDBLOCK) return systemErrorFromErrno(error, "lock " + what);
        if (first && refused) refused();
        first = false;
        if (std::chrono::steady_clock::now() >= deadline)
            return systemErrorFromErrno(error, "lock " + what);
        ::usleep(1000);
    }
}

Status probeDescriptorLock(int fd, const std::string& what) {
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno != EINTR) return systemErrorFromErrno(errno, "lock " + what);
    }
    return success();
}

bool lockHeldElsewhere(const Status& locked) {
    return !locked.ok() && locked.error().errnum == EWOULDBLOCK;
}

}  // namespace thermo
