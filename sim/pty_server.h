#pragma once
// The simulated adapter served on a pseudo-terminal. The client opens the
// slave side as it would a serial port; every byte it writes comes out of the
// master here and is answered with the echo the adapter's bus gives for the
// line settings the client has set on the slave at that moment (baud rate,
// data bits, parity, stop bits, receiver on), filtered as a UART driver would
// for its input flags.
//
// The server keeps its own descriptor of the slave open: it reads the line
// settings through it, and it keeps the master from hanging up whenever the
// client closes. It watches the slave's opens and closes: when the client's
// last descriptor closes, the port behaves as a serial port does after its
// last close (no exclusive hold left, nothing pending received), so the same
// or another client can open it again.

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "sim/adapter_bus.h"
#include "sim/sim_commands.h"

namespace thermo {

// The frame a UART with these settings sends and expects. A rate of 0 (B0,
// hang up) leaves both rates 0. (Linux keeps a pseudo-terminal at CS8, no
// parity, CREAD whatever its client sets, and glibc sets one rate for both
// directions; the mapping still reads every field.)
LineSettings lineSettingsFromTermios(const termios& tio);
// The baud rate a speed_t stands for, 0 when unknown or B0.
std::int32_t baudFromSpeed(speed_t speed);

// What reaches the client's reader for one received frame under its input
// flags: nothing with the receiver off (no CREAD) or an error dropped
// (INPCK with IGNPAR); a 0 byte in place of a bad frame under INPCK;
// otherwise the byte.
std::optional<std::uint8_t> deliveredByte(const ReceivedFrame& frame, const termios& tio);

class PtyServer {
  public:
    // Monotonic time in microseconds.
    using MicrosClock = std::uint64_t (*)();

    PtyServer(AdapterBus& bus, EchoTiming& timing, MicrosClock nowUs);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal, sets the slave raw at 9600 8N1, and starts
    // watching it. False with `error` set when the system refuses.
    bool open(std::string& error);

    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }
    int watchFd() const { return watch_; }
    const ServeCounters& counters() const { return counters_; }

    // Reads what the client wrote and schedules the echoes.
    void onMasterReadable();
    // Reads the slave's open and close notices.
    void onWatchReadable();
    // Writes every echo that is due.
    void writeDueEchoes();
    // Microseconds until the next echo is due, none when none is pending.
    std::optional<std::uint64_t> microsToNextEcho() const;

  private:
    struct PendingEcho {
        std::uint8_t byte;
        std::uint64_t dueUs;
    };

    void clientGone();
    // Whether a process other than this one has the slave open now.
    bool openedElsewhere() const;

    AdapterBus& bus_;
    EchoTiming& timing_;
    MicrosClock nowUs_;
    int master_ = -1;
    int slave_ = -1;
    int watch_ = -1;
    std::string slavePath_;
    int clientOpens_ = 0;
    std::deque<PendingEcho> pending_;
    std::uint64_t lastDueUs_ = 0;
    std::uint64_t wireFreeUs_ = 0;
    ServeCounters counters_;
};

}  // namespace thermo
