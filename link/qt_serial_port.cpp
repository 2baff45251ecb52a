#include "link/qt_serial_port.h"

#include <poll.h>
#include <unistd.h>

#include <QSerialPort>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "link/low_latency.h"
#include "link/port_lock.h"

namespace thermo {

namespace {

QSerialPort::DataBits qtDataBits(std::int32_t bits) {
    switch (bits) {
        case 5:
            return QSerialPort::Data5;
        case 6:
            return QSerialPort::Data6;
        case 7:
            return QSerialPort::Data7;
        default:
            return QSerialPort::Data8;
    }
}

ErrorKind kindOfQtError(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return ErrorKind::NotFound;
        case QSerialPort::PermissionError:
            return ErrorKind::PermissionDenied;
        case QSerialPort::OpenError:
            return ErrorKind::Busy;
        case QSerialPort::UnsupportedOperationError:
            return ErrorKind::InvalidName;
        default:
            return ErrorKind::Io;
    }
}

timespec remainingUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return timespec{0, 0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

QtSerialPortLayer::QtSerialPortLayer(PortPathResolver resolver)
    : resolver_(std::move(resolver)), port_(std::make_unique<QSerialPort>()) {
    // Errors met inside the event loop (the read notifier on a hung-up tty)
    // are looked at once the loop is back in control; during bus traffic the
    // calls below notice the hang-up themselves.
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(),
                     [this](QSerialPort::SerialPortError error) {
                         if (error != QSerialPort::ResourceError &&
                             error != QSerialPort::ReadError && error != QSerialPort::WriteError) {
                             return;
                         }
                         if (hangUpCheckQueued_) return;
                         hangUpCheckQueued_ = true;
                         QMetaObject::invokeMethod(
                             port_.get(),
                             [this] {
                                 hangUpCheckQueued_ = false;
                                 checkHangUp();
                             },
                             Qt::QueuedConnection);
                     });
}

QtSerialPortLayer::~QtSerialPortLayer() { CloseCOM(); }

void QtSerialPortLayer::moveToThread(QThread* thread) {
    // QSerialPort reads into its buffer from its read notifier, in the thread
    // the object lives in: that must be the one the echoes are taken on.
    port_->moveToThread(thread);
}

bool QtSerialPortLayer::isConnected() const { return port_->isOpen(); }

bool QtSerialPortLayer::OpenCOM(const std::string& name) {
    CloseCOM();
    lastOpenError_.reset();

    Result<PortDevice> found = findPortDevice(name, resolver_);
    if (!found.ok()) {
        lastOpenError_ = found.error();
        return false;
    }
    const PortDevice device = std::move(found).value();

    // Asked before QSerialPort touches the device: opening it sets the line
    // mode, which would disturb a holder that root's open gets past.
    if (const Status free = probePortDevice(device); !free.ok()) {
        lastOpenError_ = free.error();
        return false;
    }

    port_->setPortName(QString::fromLocal8Bit(device.path.c_str()));
    port_->setBaudRate(baud_);
    port_->setDataBits(qtDataBits(dataBits_));
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadWrite)) {
        // Free a moment ago; someone may have taken it meanwhile.
        if (const Status free = probePortDevice(device); !free.ok()) {
            lastOpenError_ = free.error();
        } else {
            lastOpenError_ = SystemError{
                kindOfQtError(port_->error()), 0,
                "open " + device.label() + " (" + port_->errorString().toStdString() + ")"};
        }
        port_->clearError();
        return false;
    }

    const int fd = static_cast<int>(port_->handle());
    if (const Status locked = lockDescriptor(fd, device.label()); !locked.ok()) {
        port_->close();
        port_->clearError();
        lastOpenError_ = lockHeldElsewhere(locked) ? portBusyError(device, 0) : locked.error();
        return false;
    }

    // A pseudo-terminal has no modem lines: the failure there is expected.
    port_->setDataTerminalReady(true);
    savedSerialFlags_ = requestLowLatency(fd);
    port_->clear(QSerialPort::Input);
    port_->clearError();
    held_ = device;
    resetEchoPath();
    return true;
}

void QtSerialPortLayer::CloseCOM() {
    if (port_->isOpen()) {
        if (savedSerialFlags_)
            restoreSerialFlags(static_cast<int>(port_->handle()), *savedSerialFlags_);
        // Closing the descriptor releases the flock; QSerialPort drops its
        // lock file and TIOCEXCL, and the line falls back to its old mode.
        port_->close();
        port_->clearError();
    }
    savedSerialFlags_.reset();
    held_.reset();
    resetEchoPath();
}

bool QtSerialPortLayer::AccessCOM(const std::string& name) {
    const Result<PortDevice> found = findPortDevice(name, resolver_);
    if (!found.ok()) return false;
    // The device this copy holds is not free, under whichever name.
    if (held_ && held_->rdev == found->rdev) return false;
    return accessPortDevice(*found).ok();
}

bool QtSerialPortLayer::heldDeviceGone() {
    if (!held_) return false;
    // Echoes read a moment ago say the device is there; had it gone since,
    // the next call on it would have let it go.
    if (port_->isOpen() && std::chrono::steady_clock::now() - lastHeard_ < kHeardLately)
        return false;
    checkHangUp();
    return !port_->isOpen();
}

void QtSerialPortLayer::SetCOMTo(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                 std::int32_t) {
    // Reads never wait here, whatever the values; WaitRxCOM does the waiting.
}

void QtSerialPortLayer::SetModCOM(std::int32_t baud, std::int32_t dataBits, std::int32_t,
                                  std::int32_t, std::int32_t, std::int32_t) {
    flushTx();
    if (baud > 0) baud_ = baud;
    if (dataBits >= 5 && dataBits <= 8) dataBits_ = dataBits;
    if (!port_->isOpen()) return;
    // Each echo has come back before the next mode is set, so no byte is
    // still on the line when the rate changes.
    applyLineMode();
}

void QtSerialPortLayer::setModeAndPurge(std::int32_t baud, std::int32_t dataBits) {
    flushTx();
    // With every byte sent back as an echo nothing is left to send, and the
    // kernel's wait for the output before it discards the input is none:
    // the rate and the purge are one call.
    if (port_->isOpen() && unechoed_ == 0 && baud > 0 && dataBits >= 5 && dataBits <= 8 &&
        rates_.applyAndDiscardInput(static_cast<int>(port_->handle()), baud, dataBits)) {
        baud_ = baud;
        dataBits_ = dataBits;
        rxBegin_ = rxEnd_ = 0;
        // What the event loop took in meanwhile goes too.
        if (port_->bytesAvailable() > 0) port_->skip(port_->bytesAvailable());
        return;
    }
    SerialPort::setModeAndPurge(baud, dataBits);
}

void QtSerialPortLayer::applyLineMode() {
    if (rates_.apply(static_cast<int>(port_->handle()), baud_, dataBits_)) return;
    // A rate with no constant of its own: QSerialPort knows the ways.
    port_->setBaudRate(baud_);
    port_->setDataBits(qtDataBits(dataBits_));
}

void QtSerialPortLayer::PurgeCOM() {
    flushTx();
    rxBegin_ = rxEnd_ = 0;
    if (port_->isOpen()) port_->clear(QSerialPort::Input);
}

void QtSerialPortLayer::TxByteCOM(std::int32_t value) {
    if (!port_->isOpen()) return;
    if (txCount_ == tx_.size()) flushTx();
    tx_[txCount_++] = static_cast<std::uint8_t>(value & 0xFF);
}

bool QtSerialPortLayer::flushTx() {
    const std::size_t count = std::exchange(txCount_, 0);
    if (count == 0 || !port_->isOpen()) return false;
    const ssize_t written = ::write(static_cast<int>(port_->handle()), tx_.data(), count);
    if (written > 0) unechoed_ += static_cast<std::size_t>(written);
    if (written != static_cast<ssize_t>(count)) {
        // What the driver did not take is dropped: sent later it would land
        // in another slot, and the missing echo tells the bus code.
        checkHangUp();
    }
    return true;
}

void QtSerialPortLayer::RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount,
                                  std::int32_t* received) {
    if (received != nullptr) *received = 0;
    // The echoes of a burst handed to the driver just now cannot be back
    // yet: no read for them. Anything older still comes with the next call.
    const bool justSent = flushTx();
    if (buffer == nullptr || received == nullptr || maxCount < 1 || !port_->isOpen()) return;
    if (rxBegin_ == rxEnd_ && !justSent) fillRx();
    const std::size_t count = std::min(rxEnd_ - rxBegin_, static_cast<std::size_t>(maxCount));
    if (count == 0) return;
    std::memcpy(buffer, rx_.data() + rxBegin_, count);
    rxBegin_ += count;
    *received = static_cast<std::int32_t>(count);
}

void QtSerialPortLayer::fillRx() {
    if (rxBegin_ == rxEnd_) rxBegin_ = rxEnd_ = 0;
    if (rxBegin_ > 0) {
        std::memmove(rx_.data(), rx_.data() + rxBegin_, rxEnd_ - rxBegin_);
        rxEnd_ -= rxBegin_;
        rxBegin_ = 0;
    }
    const std::size_t room = rx_.size() - rxEnd_;
    if (room == 0) return;
    // Bytes the event loop took in between calls come first.
    if (port_->bytesAvailable() > 0) {
        const qint64 got =
            port_->read(reinterpret_cast<char*>(rx_.data() + rxEnd_), static_cast<qint64>(room));
        if (got > 0) noteReceived(static_cast<std::size_t>(got));
        return;
    }
    const ssize_t got = ::read(static_cast<int>(port_->handle()), rx_.data() + rxEnd_, room);
    // A raw tty with nothing to read returns 0; a hang-up shows in the next
    // wait.
    if (got > 0) {
        noteReceived(static_cast<std::size_t>(got));
    } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
        checkHangUp();
    }
}

void QtSerialPortLayer::noteReceived(std::size_t count) {
    lastHeard_ = std::chrono::steady_clock::now();
    rxEnd_ += count;
    unechoed_ -= std::min(unechoed_, count);
}

void QtSerialPortLayer::WaitRxCOM(std::int32_t timeoutMs) { waitEchoes(1, timeoutMs); }

void QtSerialPortLayer::waitEchoes(std::int32_t count, std::int32_t timeoutMs) {
    flushTx();
    if (timeoutMs <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (port_->isOpen()) {
        if (rxBegin_ != rxEnd_ || port_->bytesAvailable() > 0) return;
        const Readiness readiness = waitReadable(deadline);
        if (readiness == Readiness::TimedOut) return;
        if (readiness == Readiness::Ready) {
            if (count > 1) awaitTrickle(static_cast<std::size_t>(count), deadline);
            return;
        }
    }
    // No device to wait on (none open, or it went away): the caller's echo
    // wait still has to take its time instead of spinning.
    std::this_thread::sleep_until(deadline);
}

void QtSerialPortLayer::awaitTrickle(std::size_t count,
                                     std::chrono::steady_clock::time_point deadline) {
    // Echoes that come one by one, as the UART receives them or as a link
    // forwards each at once, would wake the caller once a byte. The rest of
    // them need their time on the wire anyway: sleep that long, then take
    // what came, in two reads for the lot.
    fillRx();
    const std::size_t have = rxEnd_ - rxBegin_;
    if (have == 0 || have >= count || !port_->isOpen()) return;
    // One frame more than they need, so that the last is in before the read
    // rather than just after it.
    const auto frame = std::chrono::nanoseconds(10'000'000'000LL / std::max(baud_, 1));
    const auto until = std::min(deadline, std::chrono::steady_clock::now() +
                                              frame * static_cast<std::int64_t>(count - have + 1));
    std::this_thread::sleep_until(until);
    fillRx();
}

void QtSerialPortLayer::resetEchoPath() {
    ++session_;
    txCount_ = 0;
    rxBegin_ = rxEnd_ = 0;
    unechoed_ = 0;
    lastHeard_ = {};
    rates_.reset();
}

QtSerialPortLayer::Readiness QtSerialPortLayer::waitReadable(
    std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (!port_->isOpen()) return Readiness::Gone;
        pollfd entry{static_cast<int>(port_->handle()), POLLIN, 0};
        const timespec timeout = remainingUntil(deadline);
        const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Readiness::Failed;
        }
        if (ready == 0) return Readiness::TimedOut;
        if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            dropVanishedDevice();
            return Readiness::Gone;
        }
        if ((entry.revents & POLLIN) != 0) return Readiness::Ready;
    }
}

void QtSerialPortLayer::checkHangUp() {
    if (port_->isOpen()) waitReadable(std::chrono::steady_clock::now());
}

void QtSerialPortLayer::dropVanishedDevice() {
    // The descriptor of a hung-up tty never works again; keeping it would
    // only keep the lock on a device that may come back for someone else.
    if (port_->isOpen()) port_->close();
    port_->clearError();
    savedSerialFlags_.reset();
    resetEchoPath();
}

}  // namespace thermo
