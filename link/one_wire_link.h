#pragma once
// The 1-Wire bus master made of a UART: a 0xF0 byte at 9600 baud is the reset
// pulse, each 0x00 / 0xFF byte at 115200 baud is one write-0 / write-1-or-read
// slot, and the echo on RxD is the bus level. Both primitives wait for every
// echo against a 50 ms deadline on the tick count and sleep (WaitRxCOM)
// between reads rather than spin.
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
    static constexpr std::int32_t kResetBaud = 9600;
    static constexpr std::int32_t kSlotBaud = 115200;

    OneWireLink(SerialPort& port, TickClock& clock, ThermometerState& state)
        : port_(port), clock_(clock), state_(state) {}

    // True when a device answered the reset with a presence pulse; also
    // stored in PresenceFlag.
    bool BusReset();

    // Eight slots, least significant bit first; returns the sampled levels,
    // or 0xFF as soon as one echo fails to come in time (the slots after it
    // are not sent). Writing is TouchByte(b); reading is TouchByte(0xFF).
    std::uint8_t TouchByte(std::uint8_t value);

    SerialPort& port() { return port_; }

  private:
    // One echo byte, or none by the deadline (a tick equal to the deadline
    // is still in time).
    std::optional<std::uint8_t> waitEcho(std::uint32_t deadline);

    SerialPort& port_;
    TickClock& clock_;
    ThermometerState& state_;
};

}  // namespace thermo
