/*
 * Carries termination signals out of the handler and into the event loop through a pipe. The pipe
 * and its notifier exist before the handlers are installed, and the destructor undoes this in
 * reverse. The descriptors live at file level because a handler receives only the signal's number.
 */
#include "station/signal_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace thermo {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
int pipeFds[2] = {-1, -1};

extern "C" void onTerminationSignal(int signal) {
    // The signal may land between a failed call and the interrupted code's look at errno, which
    // write() could overwrite.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Nothing to do when the pipe is full: a shut-down is already asked for.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    // A second watcher stays without a notifier, so its destructor leaves the first one's pipe and
    // handlers alone.
    if (pipeFds[0] >= 0) return;
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalWatcher::readPipe);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls that a signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
    // Beyond a file-size limit a write then fails with EFBIG and its
    // message, instead of the program being killed with the settings unsaved.
    ::signal(SIGXFSZ, SIG_IGN);
}

SignalWatcher::~SignalWatcher() {
    if (!notifier_) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Default actions return before the pipe closes, or a late signal would write to a closed
    // descriptor.
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
    notifier_.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void SignalWatcher::readPipe() {
    unsigned char bytes[16];
    // Bytes beyond 16 stay in the pipe and wake the notifier again; a failed read gives -1, and
    // the loop emits nothing.
    const ssize_t count = ::read(pipeFds[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i) emit terminationRequested(bytes[i]);
}

QString SignalWatcher::signalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGINT:
            return QStringLiteral("SIGINT");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        default:
            return QStringLiteral("signal %1").arg(signal);
    }
}

}  // namespace thermo
