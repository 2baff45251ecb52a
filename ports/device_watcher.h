#pragma once
// Serial devices appearing and going, as the kernel reports them through
// inotify: entries named tty* in /dev, everything in /dev/serial/by-id, and
// the paths the settings map ports to (watched in their folders, so a link
// that comes and goes is seen too). Creation, removal, renames and the
// permission change udev makes after creating a node all count. A burst of
// such events (udev makes a node, its links and its permissions one after
// the other) is reported once, shortly after it ends.
//
// Folders that do not exist yet (/dev/serial before the first USB adapter)
// are watched from the moment their parent reports them.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace thermo {

class DeviceWatcher final : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSettleMs = 100;

    // `portPaths`: the device paths ports are mapped to (e.g. a link under
    // /dev/serial/by-id or in the user's own folder).
    explicit DeviceWatcher(const std::vector<std::string>& portPaths, QObject* parent = nullptr);
    ~DeviceWatcher() override;
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // False when inotify could not be had; then nothing is reported.
    bool watching() const { return fd_ >= 0; }

  signals:
    // Serial devices may have appeared or gone.
    void devicesChanged();

  private:
    struct Folder {
        std::string path;
        bool everything = false;      // every entry counts (by-id)
        bool ttys = false;            // entries named tty*
        std::set<std::string> names;  // these entries count
    };
    void addFolder(const std::string& path, bool everything, bool ttys, const std::string& name);
    void watchMissing();
    void readEvents();
    bool counts(const Folder& folder, const std::string& name) const;

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer settle_;
    std::map<std::string, Folder> folders_;  // by path
    std::map<int, std::string> watches_;     // watch descriptor -> folder path
};

}  // namespace thermo
