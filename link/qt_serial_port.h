#pragma once
// The port layer on a real serial device through QSerialPort.
//
// A port's name goes through the resolver handed in ("COM1" -> "/dev/ttyS0"
// by default, or what the settings map it to) and then through every link
// (/dev/serial/by-id/...), so the device is opened, locked and compared under
// one name whichever way it was reached.
//
// While open the port is 8N1 without flow control, DTR asserted (the adapter
// is powered from it), ASYNC_LOW_LATENCY requested where the driver has it,
// and held three ways: QSerialPort's UUCP lock file, TIOCEXCL, and flock()
// on the descriptor. The flock is the one that binds every opener: the lock
// file is named after the path and root passes TIOCEXCL.
//
// Nothing here relies on an event loop: data is taken from the descriptor
// when asked for, and WaitRxCOM sleeps in poll(). The echo path is lean, as
// a reading is a hundred slots: the bytes of a burst go to the driver in one
// write when the first echo is asked for, with no read in the same call (its
// echoes cannot be back yet); echoes are read in blocks, a wait for several
// that trickle in sleeps their wire time instead of waking for each, a rate
// already set costs nothing, a change of rate is one ioctl() on the
// descriptor, and so is a change of rate with the purge before a reset once
// every byte sent has come back. When the device goes away
// while open (adapter unplugged: the tty hangs up), the port is let go at
// once, reads report nothing and WaitRxCOM still sleeps its whole timeout,
// so the echo waits cost no CPU, and heldDeviceGone() says so until CloseCOM.
//
// AccessCOM never opens a device (see accessPortDevice): only OpenCOM does.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/port_device.h"
#include "link/port_names.h"
#include "link/serial_port.h"
#include "link/tty_rates.h"

class QSerialPort;

namespace thermo {

class QtSerialPortLayer final : public SerialPort {
  public:
    // `resolver` turns "COMn" into a device path; by default /dev/ttyS(n-1).
    explicit QtSerialPortLayer(PortPathResolver resolver = defaultPortPath);
    ~QtSerialPortLayer() override;
    QtSerialPortLayer(const QtSerialPortLayer&) = delete;
    QtSerialPortLayer& operator=(const QtSerialPortLayer&) = delete;

    [[nodiscard]] bool OpenCOM(const std::string& name) override;
    void CloseCOM() override;
    [[nodiscard]] bool AccessCOM(const std::string& name) override;
    void SetCOMTo(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                  std::int32_t e) override;
    void SetModCOM(std::int32_t baud, std::int32_t dataBits, std::int32_t a, std::int32_t b,
                   std::int32_t c, std::int32_t d) override;
    void PurgeCOM() override;
    void setModeAndPurge(std::int32_t baud, std::int32_t dataBits) override;
    void TxByteCOM(std::int32_t value) override;
    void RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount, std::int32_t* received) override;
    void WaitRxCOM(std::int32_t timeoutMs) override;
    void waitEchoes(std::int32_t count, std::int32_t timeoutMs) override;
    // Asks the descriptor only when no echo was read in the last half
    // second.
    bool heldDeviceGone() override;
    void moveToThread(QThread* thread) override;
    std::uint32_t portSession() const override { return session_; }
    bool portOpen() const override { return isConnected(); }
    std::optional<SystemError> lastOpenError() const override { return lastOpenError_; }

    // Whether a port is held (also after its device went away, until
    // CloseCOM), and whether the device is still there to talk to.
    bool isHeld() const { return held_.has_value(); }
    bool isConnected() const;
    // The device held, links resolved; empty with none.
    std::string heldDevicePath() const { return held_ ? held_->path : std::string(); }

  private:
    // Lets go of the device after a hang-up; the port stays "held" for the
    // caller until CloseCOM.
    void dropVanishedDevice();
    enum class Readiness { Ready, TimedOut, Failed, Gone };
    // Waits in poll() until a byte is ready or `deadline`; a hang-up lets go
    // of the device and reports Gone.
    Readiness waitReadable(std::chrono::steady_clock::time_point deadline);
    // Runs from the event loop after QSerialPort reported a failure there:
    // a hung-up tty stays readable forever and would keep the loop busy.
    void checkHangUp();
    // Hands the bytes of the burst under way to the driver; true when there
    // were some.
    bool flushTx();
    // Reads what the descriptor has into the echo buffer, behind what it
    // holds.
    void fillRx();
    // Once the first of `count` expected bytes is ready: lets the others
    // come over the wire before reading, never past `deadline`.
    void awaitTrickle(std::size_t count, std::chrono::steady_clock::time_point deadline);
    // Forgets what the echo path buffered for the device let go.
    void resetEchoPath();
    // Applies baud_ and dataBits_ to the open descriptor.
    void applyLineMode();
    // `count` bytes read from the descriptor into the echo buffer.
    void noteReceived(std::size_t count);

    PortPathResolver resolver_;
    std::unique_ptr<QSerialPort> port_;
    std::optional<PortDevice> held_;
    std::optional<SystemError> lastOpenError_;
    std::optional<int> savedSerialFlags_;
    std::int32_t baud_ = 9600;
    std::int32_t dataBits_ = 8;
    bool hangUpCheckQueued_ = false;
    // A burst's slot bytes, sent together.
    std::array<std::uint8_t, 256> tx_{};
    std::size_t txCount_ = 0;
    // Echoes read from the descriptor and not yet taken.
    std::array<std::uint8_t, 256> rx_{};
    std::size_t rxBegin_ = 0;
    std::size_t rxEnd_ = 0;
    // The line settings on the open descriptor, read once per open.
    TtyRates rates_;
    // Bytes written with no echo read for them yet (as far as can be told:
    // what a purge discards is not counted, so this errs high, never low
    // unless the line doubles echoes).
    std::size_t unechoed_ = 0;
    // When echoes were last read: a device heard from this lately is not
    // asked whether it is still there.
    static constexpr std::chrono::milliseconds kHeardLately{500};
    std::chrono::steady_clock::time_point lastHeard_{};
    std::uint32_t session_ = 0;
};

}  // namespace thermo
