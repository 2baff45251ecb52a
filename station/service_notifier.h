#pragma once
// Telling systemd how the service is doing, over the datagram socket it
// names in $NOTIFY_SOCKET (a path, or an abstract name after "@"): READY=1
// once the start is done, STATUS= lines, STOPPING=1 at shut-down, and
// WATCHDOG=1 pings while $WATCHDOG_USEC asks for them (and $WATCHDOG_PID,
// when set, names this process).
//
// The watchdog is fed at half its interval, and only while the program
// works: measuring, a tick of the measurement timer must have run since the
// last ping; not measuring, the event loop answering is enough. A program
// stuck in a tick, or whose timer stopped firing while measuring is on, is
// then restarted by systemd.
//
// Without $NOTIFY_SOCKET every call does nothing.

#include <QObject>
#include <QString>
#include <QTimer>
#include <string>

#include "measure/measurement_timer.h"
#include "state/window_state.h"

namespace thermo {

class ServiceNotifier final : public QObject {
    Q_OBJECT
  public:
    // Reads the environment once.
    ServiceNotifier(const WindowState& window, const MeasurementTimer& timer,
                    QObject* parent = nullptr);

    bool active() const { return !socket_.empty(); }

    void ready(const QString& status);
    void status(const QString& status);
    void stopping();

    // Sends one notification ("READY=1\nSTATUS=…"); false when it could not.
    bool send(const std::string& message);

  private:
    void feedWatchdog();

    const WindowState& window_;
    std::string socket_;
    int watchdogMs_ = 0;
    QTimer watchdog_;
    bool ticked_ = false;
};

}  // namespace thermo
