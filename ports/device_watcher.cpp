/*
 * Keeps one table of folders, with the rules for which entry names count in each, and another from
 * watch descriptor to folder path, both served by a single inotify descriptor. The constructor
 * fills the first table, then watchMissing tries to watch each folder that has no watch yet.
 * Incoming events wake readEvents through the socket notifier. It filters them with counts, calls
 * watchMissing again when a folder may have appeared, and restarts the settle timer, whose timeout
 * emits devicesChanged.
 */
#include "ports/device_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace thermo {

namespace {

constexpr std::uint32_t kEntryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
// IN_ONLYDIR makes adding the watch fail when the path is not a directory.
constexpr std::uint32_t kFolderEvents = kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

const std::string kById = "/dev/serial/by-id";

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DeviceWatcher::DeviceWatcher(const std::vector<std::string>& portPaths, QObject* parent)
    : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &DeviceWatcher::devicesChanged);

    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    addFolder("/dev", false, true, {});
    // by-id appears with the first USB adapter, inside /dev/serial, which
    // appears in /dev.
    addFolder("/dev", false, false, "serial");
    addFolder("/dev/serial", false, false, "by-id");
    addFolder(kById, true, false, {});
    for (const std::string& path : portPaths) {
        // A path ending in a slash has no last name to look for in a folder.
        if (path.empty() || path.back() == '/') continue;
        std::string folder = parentOf(path);
        addFolder(folder, false, false, baseOf(path));
        // The folder itself may come and go (a link in a user's folder).
        for (std::string inner = folder; inner != "/" && inner != ".";) {
            // For /home/u/dev/x this watches /home/u for "dev", /home for "u" and / for "home", so
            // the chain can be picked up again from any level.
            const std::string outer = parentOf(inner);
            addFolder(outer, false, false, baseOf(inner));
            inner = outer;
        }
    }
    watchMissing();
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DeviceWatcher::readEvents);
}

DeviceWatcher::~DeviceWatcher() {
    // The notifier goes first, so it never listens on a closed descriptor.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void DeviceWatcher::addFolder(const std::string& path, bool everything, bool ttys,
                              const std::string& name) {
    // Repeated calls for one path merge: flags only switch on and names add up, so /dev ends with
    // both ttys and "serial".
    Folder& folder = folders_[path];
    folder.path = path;
    folder.everything = folder.everything || everything;
    folder.ttys = folder.ttys || ttys;
    if (!name.empty()) folder.names.insert(name);
}

void DeviceWatcher::watchMissing() {
    for (const auto& [path, folder] : folders_) {
        bool watched = false;
        for (const auto& [wd, watchedPath] : watches_) watched = watched || watchedPath == path;
        if (watched) continue;
        const int wd = ::inotify_add_watch(fd_, path.c_str(), kFolderEvents);
        // A folder that cannot be watched now stays out of watches_ and is tried again on the next
        // call.
        if (wd >= 0) watches_[wd] = path;
    }
}

bool DeviceWatcher::counts(const Folder& folder, const std::string& name) const {
    if (folder.everything) return true;
    if (folder.ttys && name.rfind("tty", 0) == 0) return true;
    return folder.names.count(name) != 0;
}

void DeviceWatcher::readEvents() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool changed = false;
    bool foldersChanged = false;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) break;  // EAGAIN: all read
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Moved on before any continue, so a skipped event cannot stall the loop; len includes
            // the name's padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto watch = watches_.find(event->wd);
            // An overflow belongs to no watch, so it is tested before the lookup result; the lost
            // events are taken as a change.
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
                continue;
            }
            if (watch == watches_.end()) continue;
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder went: its entries went with it.
                if (event->mask & IN_IGNORED) watches_.erase(watch);
                changed = true;
                continue;
            }
            const std::string name = event->len > 0 ? std::string(event->name) : std::string();
            const auto folder = folders_.find(watch->second);
            if (folder == folders_.end() || !counts(folder->second, name)) continue;
            changed = true;
            if (event->mask & IN_ISDIR) foldersChanged = true;
            // Catches a listed folder that arrives as a link, which lacks IN_ISDIR. The root case
            // avoids "//dev", which would match no key.
            if (folders_.count(watch->second == "/" ? "/" + name : watch->second + "/" + name))
                foldersChanged = true;
        }
    }
    if (foldersChanged) watchMissing();
    // Restarting puts the timeout off: events at 0, 60 and 120 ms give one signal at about 220 ms.
    if (changed) settle_.start();
}

}  // namespace thermo
