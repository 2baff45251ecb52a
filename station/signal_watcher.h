#pragma once
// Termination signals (SIGTERM from a logout or `kill`, SIGINT from Ctrl+C,
// SIGHUP from a closed terminal) turned into an ordinary event of the event
// loop, so the program shuts down as "Exit" does: settings saved, port
// released. The handler only writes a byte to a pipe; a QSocketNotifier reads
// it on the event loop's thread, also inside modal windows' loops.
// SIGXFSZ is ignored for as long as the program runs.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

namespace thermo {

class SignalWatcher final : public QObject {
    Q_OBJECT
  public:
    // Installs the handlers; at most one watcher lives at a time. A failure
    // to make the pipe leaves the signals with their default action.
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    bool installed() const { return notifier_ != nullptr; }
    // "SIGTERM", "SIGINT", "SIGHUP", or "signal N", for the log.
    static QString signalName(int signal);

  signals:
    // One of the signals arrived (its number).
    void terminationRequested(int signal);

  private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace thermo
