#pragma once
// The 1-Wire bus master made of a UART: a 0xF0 byte at 9600 baud is the reset
// pulse, each 0x00 / 0xFF byte at 115200 baud is one write-0 / write-1-or-read
// slot, and the echo on RxD is the bus level. Both primitives wait for every
// echo against a 50 ms deadline on the tick count and sleep (WaitRxCOM)
// between reads rather than spin.
//
// A byte's eight slots go out in one burst and their echoes are taken in
// order afterwards: USB, network and Bluetooth serial links hand echoes back
// only after a latency of 1 to 40 ms, and eight round trips per byte would
// not fit the deadline. What the caller sees is as if each slot had waited
// for its own echo.
//
// Echoes that miss their deadline are owed: the next reset or byte, once it
// has set the line mode, takes and drops them as they come in before its
// purge, within its own deadline (a call that
// runs out of time on them fails unsent and leaves them to the next), so a
// late burst is never read as a later slot's echoes. Echoes still owed
// 100 ms past their deadline count as lost (by then the purge of a later call
// has removed any that did turn up), and so do those of a port since closed.
// Every call still ends within its one 50 ms deadline.
//
// Uses the shared record's PresenceFlag (set by every reset) and Crc8 (fed by
// every completed slot; never reset here).

#include <cstdint>
#include <optional>

#include "link/serial_port.h"
#include "link/tick_clock.h"
#include "state/thermometer_state.h"

namespace thermo {

class OneWireLink {
  public:
    static constexpr std::uint32_t kEchoDeadlineMs = 50;
    // How long past its deadline a missing echo may still turn up.
    static constexpr std::uint32_t kLateEchoMs = 100;
    static constexpr std::int32_t kResetBaud = 9600;
    static constexpr std::int32_t kSlotBaud = 115200;

    OneWireLink(SerialPort& port, TickClock& clock, ThermometerState& state)
        : port_(port), clock_(clock), state_(state) {}

    // True when a device answered the reset with a presence pulse; also
    // stored in PresenceFlag.
    bool BusReset();

    // Eight slots, least significant bit first; returns the sampled levels,
    // or 0xFF as soon as one echo fails to come in time (the slots after it
    // are not counted). Writing is TouchByte(b); reading is TouchByte(0xFF).
    std::uint8_t TouchByte(std::uint8_t value);

    // Echoes of earlier calls that missed their deadline and may still come.
    int owedEchoes() const { return owed_; }

    SerialPort& port() { return port_; }

  private:
    // One echo byte, or none by the deadline (a tick equal to the deadline
    // is still in time).
    std::optional<std::uint8_t> waitEcho(std::uint32_t deadline);
    // Takes and drops the echoes still owed, as far as `deadline` allows;
    // false when some are still to come at the deadline.
    bool dropOwedEchoes(std::uint32_t deadline);
    // `count` echoes of the call whose deadline was `deadline` did not come.
    void owe(int count, std::uint32_t deadline);

    SerialPort& port_;
    TickClock& clock_;
    ThermometerState& state_;
    int owed_ = 0;
    std::uint32_t owedUntil_ = 0;
    std::uint32_t owedSession_ = 0;
};

}  // namespace thermo
