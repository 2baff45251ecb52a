#pragma once
// The serial port layer: one port held at a time, no handle crosses the
// interface, every call after OpenCOM acts on that port. Names are "COM"
// followed by one character ("COM1".."COM4" normally).
//
// Contract every implementation keeps:
//  - With no port open, CloseCOM/SetCOMTo/SetModCOM/PurgeCOM/TxByteCOM and
//    WaitRxCOM do no harm, and RxDataCOM reports a count other than 1.
//  - RxDataCOM never blocks; WaitRxCOM is the only call that sleeps.
//  - Bytes given to TxByteCOM go out in the order given, at the latest when
//    the next RxDataCOM, WaitRxCOM, SetModCOM or PurgeCOM comes: a layer may
//    hand a burst of them to the driver at once (CloseCOM drops them). A byte the driver
//    does not take is dropped, never sent later, so it cannot land in
//    another slot; its missing echo tells the caller.
//  - Echoes come back in the order their bytes were sent.
//  - While a port is open, DTR stays asserted (the adapter draws its supply
//    from it) and frames are a start bit, 8 data bits LSB first, no parity,
//    one stop bit, no flow control.
//  - An open port is held: AccessCOM and OpenCOM in other processes (and in
//    this one, for the held port) see it as unavailable.

#include <cstdint>
#include <optional>
#include <string>

#include "state/error.h"

class QThread;

namespace thermo {

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Opens and holds the port. False on failure; lastOpenError() says why.
    [[nodiscard]] virtual bool OpenCOM(const std::string& name) = 0;
    // Closes the held port; harmless with none open.
    virtual void CloseCOM() = 0;
    // Whether the port could be opened now, decided without opening it (an
    // open moves the modem lines). Leaves the probed port free and the held
    // port undisturbed.
    [[nodiscard]] virtual bool AccessCOM(const std::string& name) = 0;
    // Read timeouts; (-1, 0, 0, 0, 0) makes reads return at once.
    virtual void SetCOMTo(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                          std::int32_t e) = 0;
    // Line mode from the next byte on: baud rate (9600 or 115200) and data
    // bits (8); the other four values are fixed (0, 0, 1, 0).
    virtual void SetModCOM(std::int32_t baud, std::int32_t dataBits, std::int32_t a, std::int32_t b,
                           std::int32_t c, std::int32_t d) = 0;
    // Discards received bytes not yet read.
    virtual void PurgeCOM() = 0;
    // SetModCOM(baud, dataBits, 0, 0, 1, 0) and then PurgeCOM(), in one
    // system call where the layer can.
    virtual void setModeAndPurge(std::int32_t baud, std::int32_t dataBits) {
        SetModCOM(baud, dataBits, 0, 0, 1, 0);
        PurgeCOM();
    }
    // Sends the low byte of `value` on TxD (see the ordering above).
    virtual void TxByteCOM(std::int32_t value) = 0;
    // Stores at most `maxCount` received bytes, in the order they came;
    // *received is how many were stored (0 to maxCount; exactly 1 for a single
    // byte asked for and there). Returns at once.
    virtual void RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount, std::int32_t* received) = 0;
    // Sleeps until a received byte is ready to read or `timeoutMs` has
    // passed, whichever comes first. With no port open it may return at once.
    virtual void WaitRxCOM(std::int32_t timeoutMs) = 0;
    // Like WaitRxCOM, for a caller that expects `count` bytes: a layer whose
    // bytes trickle in one by one may sleep on until more of them are there
    // (never past `timeoutMs`) rather than wake its caller for each. Returning
    // as soon as one is ready is always right.
    virtual void waitEchoes(std::int32_t count, std::int32_t timeoutMs) {
        static_cast<void>(count);
        WaitRxCOM(timeoutMs);
    }

    // True while a port is held whose device has gone away (the adapter
    // unplugged, the tty hung up): nothing can be said on it any more and
    // the caller should let it go with CloseCOM. Layers whose devices cannot
    // vanish keep the default.
    virtual bool heldDeviceGone() { return false; }

    // From now on the port is used from `thread` alone. Called on the thread
    // that used it so far; layers with parts bound to a thread (an event
    // notifier) move them there. The others keep the default.
    virtual void moveToThread(QThread* thread) { static_cast<void>(thread); }

    // True while a port is open whose device may answer. A layer that cannot
    // tell says false, and the link then waits no longer on a fresh port's
    // first reset than on any other.
    virtual bool portOpen() const { return false; }

    // Changes whenever a port is opened, closed or let go, so that echoes
    // still owed on one port are never awaited on the next.
    virtual std::uint32_t portSession() const { return 0; }

    // Why the last OpenCOM failed; empty after a successful open. A state
    // of the port, like QSerialPort::error(), read after OpenCOM's answer
    // (and by the error box long after it), so it is no Result: "nothing"
    // is a normal answer here, not an operation that succeeded.
    virtual std::optional<SystemError> lastOpenError() const = 0;
};

}  // namespace thermo
