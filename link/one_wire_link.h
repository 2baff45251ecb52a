#pragma once
// The 1-Wire bus master made of a UART: a 0xF0 byte at 9600 baud is the reset
// pulse, each 0x00 / 0xFF byte at 115200 baud is one write-0 / write-1-or-read
// slot, and the echo on RxD is the bus level. Calls wait for their echoes
// against a deadline on the tick count and sleep in the port between reads
// rather than spin.
//
// Bursts: all the slots of a call (one byte, or a command and the bytes read
// after it) go out together and their echoes are taken in order as they come,
// as many per read as are there. USB, network and Bluetooth serial links hand
// echoes back only after a latency of 1 to 800 ms, so a round trip per slot
// or per byte would cost a latency each. What the caller sees is as if each
// slot had waited for its own echo: a byte whose echo fails reads 0xFF, and
// so does every byte after it in the same burst (their echoes would come
// behind the missing one, so none of them can be told apart from it).
//
// The deadline follows the link: every reset's round trip is its echo
// latency, kept as a maximum that decays by an eighth of the difference at
// each shorter one. A call may take its wire time, that latency and a margin
// of a fifth of it (8 to 100 ms), and never less than 50 ms: a silent adapter
// is found missing that margin after its last echo was due. A reset's echo
// that turns up only after its deadline tells the link it is slower than
// thought: the next reset waits as long as that echo may have taken (at most
// kMaxLatencyMs, and at most twice the missed reset's time when the echo was
// found less than that after it was sent) and measures it. Only resets move
// the latency: byte bursts keep to what the last resets measured.
//
// A freshly opened port has told nothing yet, and its adapter may sit behind
// any link: its first reset waits for its echo up to kMaxLatencyMs and the
// margin, and the round trip it measures is that port's latency, whatever
// the last port's was. The sensor is found at the first try on every link
// followed, at no cost when the echo comes; a silent adapter costs that one
// wait (1.1 s) once per opening, and every later call its usual deadline.
//
// Echoes that miss their deadline are owed: the next call, once it has set
// the line mode, takes and drops them as they come in, within its own
// deadline (a call that runs out of time on them fails unsent and leaves
// them to the next), so a late burst is never read as a later slot's echoes.
// Echoes still owed kLateEchoMs and the link's latency past their deadline
// count as lost, and so do those of a port since closed; the next call then
// purges what came meanwhile. A reset's echo missed right after a reset was
// answered is awaited for kMaxLatencyMs: the link has more likely slowed down
// than gone, and its late echo must not pass for the next reset's.
// Received bytes are purged before every reset and whenever something was
// written off, never between the bytes of a sequence whose echoes all came.
// A reset's echo has its low four bits 0 (the pulse holds them low): one that
// does not is a slot's still ahead of it, and the reset waits on for its own,
// which puts a stream a doubled echo had shifted back in step.
//
// The link keeps the result of the last reset (PresenceFlag) and a running
// Dallas CRC-8 over every completed slot (Crc8, restarted only when a caller
// asks).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "link/serial_port.h"
#include "link/tick_clock.h"

namespace thermo {

class OneWireLink {
  public:
    // The least a reset or a burst may wait for its echoes: an RS-232 port's
    // whole round trip.
    static constexpr std::uint32_t kEchoDeadlineMs = 50;
    // How long past its deadline a missing echo may still turn up.
    static constexpr std::uint32_t kLateEchoMs = 100;
    // The margin on top of the measured latency, and the slowest link
    // followed.
    static constexpr std::uint32_t kMinMarginMs = 8;
    static constexpr std::uint32_t kMaxLatencyMs = 1000;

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

    OneWireLink(SerialPort& port, TickClock& clock) : port_(port), clock_(clock) {}

    // True when a device answered the reset with a presence pulse; also
    // kept as PresenceFlag() until the next reset.
    bool BusReset();
    // The result of the last reset; false before the first.
    bool PresenceFlag() const { return presenceFlag_; }

    // Touches every byte in place in one burst: each is sent as eight slots,
    // least significant bit first, and replaced by the levels sampled in
    // them; a byte whose echo fails in time reads 0xFF, as do the bytes after
    // it (see above). Writing a byte is touching it; reading one is touching
    // 0xFF. With `crcFrom` > 0, Crc8 := 0 before the slots of
    // bytes[crcFrom], so that the command bytes ahead of it are not checked.
    void touchBytes(std::span<std::uint8_t> bytes, std::size_t crcFrom = 0);

    // One byte's burst: its sampled levels, or 0xFF.
    std::uint8_t TouchByte(std::uint8_t value);

    // Reads bytes in a row, in one burst: touchBytes over 0xFF bytes.
    void readBytes(std::span<std::uint8_t> bytes);

    // Single slots in one burst, for sequences that are not whole bytes (a
    // search step): each level is a write-1 or read slot when not 0, a
    // write-0 slot when 0, and is replaced by the level sampled in it (0 or
    // 1). Returns how many echoes came in time; the slots from the first
    // missing one on read 1, as a failed byte reads 0xFF. Crc8 is left
    // alone.
    std::size_t touchSlots(std::span<std::uint8_t> levels);

    // Crc8 := `seed` (0 unless a check is continued), so that the slots from
    // here on are checked alone.
    void restartCrc8(std::uint8_t seed = 0) { crc8_ = seed; }
    // The running CRC-8 over every slot completed since the last restart; a
    // run of bytes followed by their own CRC byte leaves it 0.
    std::uint8_t Crc8() const { return crc8_; }

    // Echoes of earlier calls that missed their deadline and may still come.
    int owedEchoes() const { return owed_; }
    // The link's echo latency as followed so far.
    std::uint32_t echoLatencyMs() const { return latencyMs_; }
    // How long a burst of `frames` bytes at `baud` may wait for its echoes.
    std::uint32_t allowanceMs(std::size_t frames, std::int32_t baud) const;

  private:
    // The start of every slot burst: the slot rate set, echoes still owed
    // taken (the call's deadline then fixed in `callDeadline`) and a
    // doubtful receive buffer purged. False when the owed echoes ran the
    // call out of time: nothing may be sent.
    bool beginSlots(std::size_t slots, std::optional<std::uint32_t>& callDeadline);
    struct Taken {
        std::size_t count = 0;
        // How many were there already at the first read, before any wait.
        std::size_t waiting = 0;
    };
    // Up to `count` echoes into `echoes`, in order, as they come, until the
    // deadline (a tick equal to the deadline is still in time). `coming`
    // (when more) is how many the burst still has on their way, so that the
    // port may let them all come before it wakes the link.
    Taken takeEchoes(std::uint8_t* echoes, std::size_t count, std::uint32_t deadline,
                     std::size_t coming = 0);
    // Takes and drops the echoes still owed, as far as `deadline` allows;
    // false when some are still to come at the deadline. With `learn` (a
    // reset's call), a late reset echo among them tells the link's latency.
    bool dropOwedEchoes(std::uint32_t deadline, bool learn);
    // `count` echoes of the burst sent at `sentAt`, whose deadline was
    // `deadline`, did not come.
    void owe(int count, std::uint32_t deadline, std::uint32_t sentAt, bool reset);
    // A new port forgets what was owed on the last and trusts nothing in the
    // receive buffer; its first reset learns its latency afresh.
    void followSession();
    // A reset's echo came `roundTripMs` after it was sent.
    void noteRoundTrip(std::uint32_t roundTripMs);
    // What the next reset waits for after the owed reset's echo was found
    // `sinceSentMs` after it was sent, with no telling when it came.
    std::uint32_t probeFor(std::uint32_t sinceSentMs) const;
    std::uint32_t allowanceFor(std::uint32_t latencyMs, std::size_t frames,
                               std::int32_t baud) const;

    SerialPort& port_;
    TickClock& clock_;
    bool presenceFlag_ = false;
    std::uint8_t crc8_ = 0;
    int owed_ = 0;
    std::uint32_t owedUntil_ = 0;
    std::uint32_t owedSentAt_ = 0;
    std::uint32_t owedAllowanceMs_ = 0;
    bool owedReset_ = false;
    std::uint32_t owedSession_ = 0;
    std::optional<std::uint32_t> session_;
    // Received bytes may hold something no call is waiting for.
    bool doubt_ = true;
    std::uint32_t latencyMs_ = 0;
    bool resetAnswered_ = false;
    // No reset has gone out on this port yet.
    bool freshPort_ = true;
    // What the next reset waits for, learnt from a late echo.
    std::optional<std::uint32_t> probeMs_;
};

}  // namespace thermo
