#include "history/log_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "state/fd_write.h"

namespace thermo {

namespace {

constexpr char kProgramFolder[] = "ds18b20-thermometer";

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + '/' + name;
}

}  // namespace

std::string defaultLogFolder(const std::string& home, const char* xdgDataHome) {
    std::string dataHome;
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/')
        dataHome = xdgDataHome;
    else
        dataHome = join(join(home, ".local"), "share");
    return join(join(dataHome, kProgramFolder), "log");
}

std::string defaultLogFolder() {
    const char* home = std::getenv("HOME");
    return defaultLogFolder(home != nullptr ? home : "", std::getenv("XDG_DATA_HOME"));
}

std::string serviceLogFolder(const char* stateDirectory, const std::string& fallback) {
    if (stateDirectory == nullptr || stateDirectory[0] != '/') return fallback;
    const std::string first =
        std::string(stateDirectory).substr(0, std::string(stateDirectory).find(':'));
    return join(first, "log");
}

std::string serviceLogFolder() {
    return serviceLogFolder(std::getenv("STATE_DIRECTORY"), defaultLogFolder());
}

std::string LogFolder::fileOf(YearMonth month) const { return join(folder_, monthFileName(month)); }

Status LogFolder::append(const MinuteRow& row) const {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) return systemErrorFromErrno(ec.value(), "create folder " + folder_);

    const std::string path = fileOf(monthOf(row));
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return systemErrorFromErrno(errno, "open " + path);

    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return systemErrorFromErrno(e, "stat " + path);
    }
    if (st.st_size == 0) {
        text = kCsvHeader;
        text += '\n';
    } else {
        char last = '\n';
        const int rfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (rfd >= 0) {
            if (::pread(rfd, &last, 1, st.st_size - 1) != 1) last = '\n';
            ::close(rfd);
        }
        if (last != '\n') text += '\n';
    }
    text += formatRow(row);
    text += '\n';

    Status written = writeAll(fd, text, path);
    if (written.ok() && ::fdatasync(fd) != 0 && errno != EINVAL)
        written = systemErrorFromErrno(errno, "flush " + path);
    if (::close(fd) != 0 && written.ok() && errno != EINTR)
        written = systemErrorFromErrno(errno, "close " + path);
    return written;
}

std::vector<std::string> LogFolder::removeOlderThan(YearMonth current, int keepMonths) const {
    std::vector<std::string> removed;
    if (keepMonths <= 0) return removed;
    const YearMonth oldestKept = current.plusMonths(-keepMonths);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        const std::optional<YearMonth> month = monthOfFileName(name);
        if (!month || *month >= oldestKept) continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        std::error_code removeError;
        if (std::filesystem::remove(entry.path(), removeError)) removed.push_back(name);
    }
    return removed;
}

}  // namespace thermo
