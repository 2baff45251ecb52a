#include "link/port_lock.h"

#include <sys/file.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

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

std::optional<pid_t> uucpLockOwner(const std::string& devicePath) {
    for (const std::string& file : uucpLockFileCandidates(devicePath)) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::string contents(64, '\0');
        in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
        contents.resize(static_cast<std::size_t>(in.gcount()));
        const std::optional<pid_t> pid = parseLockFileOwner(contents);
        if (pid && processRunning(*pid)) return pid;
    }
    return std::nullopt;
}

int lockDescriptor(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace thermo
