#pragma once
// A D-Bus session bus of the test's own (dbus-daemon --session), so tests
// never touch the desktop's bus; and waiting on the event loop for what
// arrives through it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <functional>

namespace thermo::testing {

// Runs the event loop until `done` holds or a generous deadline passes;
// returns whether it holds. The deadline only stops a broken test, it
// measures nothing.
inline bool waitUntil(const std::function<bool()>& done, int deadlineMs = 20000) {
    const QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

class PrivateBus {
  public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(5000)) daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }

    bool start() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--print-address")});
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start();
        if (!daemon_.waitForStarted(10000)) {
            error_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
            return false;
        }
        while (!daemon_.canReadLine()) {
            if (!daemon_.waitForReadyRead(10000)) {
                error_ = QStringLiteral("dbus-daemon printed no address");
                return false;
            }
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }

    const QString& address() const { return address_; }
    std::string error() const { return error_.toStdString(); }

  private:
    QProcess daemon_;
    QString address_;
    QString error_;
};

}  // namespace thermo::testing
