/*
 * Builds systemd notifications and sends each as one datagram over a socket opened and closed for
 * that message alone. The constructor starts the half-interval timer only when the environment
 * gives both a socket and a usable watchdog interval. From then on, measurement ticks set a flag
 * that the next ping uses up.
 */
#include "station/service_notifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace thermo {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The watchdog interval in ms, when systemd asks this process for pings.
int watchdogIntervalFromEnvironment() {
    const std::string pid = environment("WATCHDOG_PID");
    if (!pid.empty() && std::strtol(pid.c_str(), nullptr, 10) != ::getpid()) return 0;
    const std::string usec = environment("WATCHDOG_USEC");
    if (usec.empty()) return 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(usec.c_str(), &end, 10);
    if (*end != '\0' || value == 0) return 0;
    // Microseconds become whole milliseconds, so 30000000 gives 30000. Less than 1 ms, or a day
    // and more, gives 0, which the constructor takes as no watchdog; the upper bound also keeps
    // the cast within int.
    const unsigned long long ms = value / 1000;
    return ms > 0 && ms < 24ull * 3600 * 1000 ? static_cast<int>(ms) : 0;
}

}  // namespace

ServiceNotifier::ServiceNotifier(const WindowState& window, const MeasurementTimer& timer,
                                 QObject* parent)
    : QObject(parent), window_(window), socket_(environment("NOTIFY_SOCKET")) {
    if (socket_.empty()) return;
    watchdogMs_ = watchdogIntervalFromEnvironment();
    if (watchdogMs_ == 0) return;
    connect(&timer.timer(), &QTimer::timeout, this, [this] { ticked_ = true; });
    watchdog_.setInterval(watchdogMs_ / 2);
    connect(&watchdog_, &QTimer::timeout, this, &ServiceNotifier::feedWatchdog);
    watchdog_.start();
}

void ServiceNotifier::ready(const QString& status) {
    send("READY=1\nSTATUS=" + status.toStdString());
}

void ServiceNotifier::status(const QString& status) { send("STATUS=" + status.toStdString()); }

void ServiceNotifier::stopping() {
    // Stopped first, so no ping follows the stopping notice.
    watchdog_.stop();
    send("STOPPING=1");
}

void ServiceNotifier::feedWatchdog() {
    // One tick vouches for one ping: with a 30 s interval this runs every 15 s and needs a fresh
    // tick each time.
    if (window_.timer1Enabled() && !ticked_) return;
    ticked_ = false;
    send("WATCHDOG=1");
}

bool ServiceNotifier::send(const std::string& message) {
    if (socket_.empty()) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, which leaves room for a path's closing NUL in the zeroed
    // address.
    if (socket_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socket_.data(), socket_.size());
    // "@name" is a name in the abstract namespace: a leading NUL byte.
    if (socket_[0] == '@') address.sun_path[0] = '\0';
    // The length counts just the name's bytes, because in the abstract namespace trailing NULs
    // would belong to the name: "@abc" counts 4 beyond the offset.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_.size());

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Never blocks: a listener that reads too slowly loses a ping rather
    // than stopping the measurement.
    const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent == static_cast<ssize_t>(message.size());
}

}  // namespace thermo
