#include "station/running_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace thermo {

namespace {

// Beside the folder of the latest reading, not in it: its readers take
// whatever they find there for a reading.
constexpr char kFolderName[] = "ds18b20-thermometer-copies";

// One folder level, private to the user; an existing one must be a real
// folder of this user's, not a link someone put there.
bool ensureFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Several programs in one process (tests) are one copy to the others, and
// none of them another copy to itself.
std::string ownPrefix() { return std::to_string(::getpid()) + "-"; }

}  // namespace

std::optional<std::string> runningCopiesFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
    return std::string(runtime) + "/" + kFolderName;
}

RunningCopies::RunningCopies(std::optional<std::string> folder, QObject* parent) : QObject(parent) {
    if (!folder) return;
    const std::string& path = *folder;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || !ensureFolder(path.substr(0, slash)) || !ensureFolder(path))
        return;
    static std::atomic<int> serial{0};
    ownName_ = ownPrefix() + std::to_string(serial++);
    const std::string hidden = path + "/." + ownName_;
    UniqueFd fd(::open(hidden.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::rename(hidden.c_str(), (path + "/" + ownName_).c_str()) != 0) {
        ::unlink(hidden.c_str());
        ownName_.clear();
        return;
    }
    ownFile_ = std::move(fd);
    folder_ = folder;
    watcher_.addPath(QString::fromStdString(path));
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &RunningCopies::refresh);
    recheck_.setInterval(kRecheckMs);
    connect(&recheck_, &QTimer::timeout, this, &RunningCopies::refresh);
    recheck_.start();
    refresh();
}

RunningCopies::~RunningCopies() {
    if (folder_ && !ownName_.empty()) ::unlink((*folder_ + "/" + ownName_).c_str());
}

void RunningCopies::refresh() {
    if (!folder_) return;
    DIR* dir = ::opendir(folder_->c_str());
    if (dir == nullptr) return;
    const std::string prefix = ownPrefix();
    int others = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Hidden: a copy on its way in, or "." and "..".
        if (name.empty() || name[0] == '.' || name.rfind(prefix, 0) == 0) continue;
        const std::string file = *folder_ + "/" + name;
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd.valid()) continue;
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) ++others;
            continue;
        }
        // Nobody holds it: its copy ended without removing it. Removed only
        // if it is still the file that was found unlocked.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) == 0 && ::lstat(file.c_str(), &named) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
            ::unlink(file.c_str());
    }
    ::closedir(dir);
    if (others == others_) return;
    others_ = others;
    emit othersChanged(others_);
}

}  // namespace thermo
