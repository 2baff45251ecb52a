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
// every completed slot; restarted only when a caller asks).

#include <cstdint>
#include <optional>
#include <span>

#include "link/serial_port.h"
#include "link/tick_clock.h"
#include "state/thermometer_state.h"

namespace thermo {

class OneWireLink {
  public:
    static constexpr std::uint32_t kEchoDeadlineMs = 50;
    // How long past its deadline a missing echo may still turn up.
    static constexpr std::uint32_t kLateEchoMs = 100;

    // What the two baud rates make of a byte on the line, against the
    // DS18B20's time slots (reset low >= 480 us; write-0 low 60 to 120 us;
    // write-1 low 1 to 15 us; a read is sampled within 15 us of the falling
    // edge; every slot >= 60 us with >= 1 us of recovery between slots).
    // 0xF0 at 9600 baud: the start bit and the four low-order 0 bits hold
    // the line low for 5 x 104.2 us = 521 us, the reset pulse; a presence
    // pulse (60 to 240 us, 15 to 60 us after the release) then pulls some of
    // the four high-order 1 bits low.
    static constexpr std::int32_t kResetBaud = 9600;
    static constexpr std::uint32_t kResetBitNs = 1'000'000'000u / kResetBaud;  // 104'166
    static constexpr std::uint32_t kResetLowNs = 5 * kResetBitNs;              // 520'830
    // At 115200 baud a bit lasts 8.68 us and a frame 10 bits, 86.8 us, one
    // slot with its stop bit as recovery. 0xFF is low for the start bit
    // only, 8.7 us: a write-1 or read slot, whose level the UART samples in
    // the middle of data bit 0, 13 us after the edge. 0x00 is low for the
    // start bit and eight data bits, 9 x 8.68 us = 78 us: a write-0 slot.
    static constexpr std::int32_t kSlotBaud = 115200;
    static constexpr std::uint32_t kSlotBitNs = 1'000'000'000u / kSlotBaud;  // 8'680
    static constexpr std::uint32_t kWriteOneLowNs = kSlotBitNs;              // 8'680
    static constexpr std::uint32_t kWriteZeroLowNs = 9 * kSlotBitNs;         // 78'120
    static constexpr std::uint32_t kReadSampleNs = 3 * kSlotBitNs / 2;       // 13'020
    static_assert(kResetLowNs >= 480'000);
    static_assert(kWriteOneLowNs >= 1'000 && kWriteOneLowNs <= 15'000);
    static_assert(kWriteZeroLowNs >= 60'000 && kWriteZeroLowNs <= 120'000);
    static_assert(kReadSampleNs <= 15'000);

    OneWireLink(SerialPort& port, TickClock& clock, ThermometerState& state)
        : port_(port), clock_(clock), state_(state) {}

    // True when a device answered the reset with a presence pulse; also
    // stored in PresenceFlag.
    bool BusReset();

    // Eight slots, least significant bit first; returns the sampled levels,
    // or 0xFF as soon as one echo fails to come in time (the slots after it
    // are not counted). Writing is TouchByte(b); reading is TouchByte(0xFF).
    std::uint8_t TouchByte(std::uint8_t value);

    // Reads bytes in a row, each a TouchByte(0xFF) of its own: a byte whose
    // echo fails reads 0xFF and the next one is still tried.
    void readBytes(std::span<std::uint8_t> bytes);

    // Crc8 := 0, so that the slots from here on are checked alone.
    void restartCrc8() { state_.Crc8 = 0; }
    std::uint8_t runningCrc8() const { return state_.Crc8; }

    // Echoes of earlier calls that missed their deadline and may still come.
    int owedEchoes() const { return owed_; }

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
