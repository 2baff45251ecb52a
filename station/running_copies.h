#pragma once
// Whether other copies of the program run for this user, so that each can
// say which one it is. Every copy keeps a file of its own, locked for as
// long as it runs, in $XDG_RUNTIME_DIR/ds18b20-thermometer-copies/ (private
// to the user, as the runtime folder is). The kernel drops a lock when its
// process ends, however it ends: a file found unlocked is a crashed copy's
// and is removed by whoever finds it. A copy's file is made under a hidden
// name, locked and then renamed, so no one ever finds it unlocked while it
// starts. Without a runtime folder every copy takes itself to be alone.
//
// The count follows the folder at once (a file-system watch) and, for
// copies that ended without a word, every kRecheckMs.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <optional>
#include <string>

#include "state/unique_fd.h"

namespace thermo {

// $XDG_RUNTIME_DIR/ds18b20-thermometer-copies; none without the variable.
std::optional<std::string> runningCopiesFolder();

class RunningCopies final : public QObject {
    Q_OBJECT
  public:
    static constexpr int kRecheckMs = 3000;

    // Registers this copy in `folder` (made when missing) and counts the
    // others; without a folder, or when it cannot be used, none.
    explicit RunningCopies(std::optional<std::string> folder = runningCopiesFolder(),
                           QObject* parent = nullptr);
    // This copy's file goes.
    ~RunningCopies() override;

    // The other copies running now, as last counted.
    int others() const { return others_; }
    // Counts again (and removes crashed copies' files).
    void refresh();

  signals:
    void othersChanged(int others);

  private:
    std::optional<std::string> folder_;
    std::string ownName_;
    UniqueFd ownFile_;
    int others_ = 0;
    QFileSystemWatcher watcher_;
    QTimer recheck_;
};

}  // namespace thermo
