#include "link/one_wire_link.h"

#include "link/crc8.h"

namespace thermo {

std::optional<std::uint8_t> OneWireLink::waitEcho(std::uint32_t deadline) {
    std::uint8_t byte = 0;
    std::int32_t received = 0;
    // The first read comes before the clock is looked at, so an echo already
    // waiting is taken even if the deadline has passed meanwhile.
    port_.RxDataCOM(&byte, 1, &received);
    while (received != 1) {
        const std::uint32_t now = clock_.GetTickCount();
        if (tickLater(now, deadline)) return std::nullopt;
        // Sleep until a byte is ready or just past the deadline; one last
        // read follows either way.
        port_.WaitRxCOM(static_cast<std::int32_t>(deadline - now) + 1);
        received = 0;
        port_.RxDataCOM(&byte, 1, &received);
    }
    return byte;
}

void OneWireLink::owe(int count, std::uint32_t deadline) {
    owed_ = count;
    owedUntil_ = deadline + kLateEchoMs;
    owedSession_ = port_.portSession();
}

bool OneWireLink::dropOwedEchoes(std::uint32_t deadline) {
    if (port_.portSession() != owedSession_) owed_ = 0;
    while (owed_ > 0) {
        // Past that point they count as lost, and any that arrived meanwhile
        // go with the purge below.
        if (tickLater(clock_.GetTickCount(), owedUntil_)) break;
        const std::uint32_t until = tickLater(deadline, owedUntil_) ? owedUntil_ : deadline;
        if (waitEcho(until)) {
            --owed_;
        } else if (tickLater(clock_.GetTickCount(), deadline)) {
            // Still owed: the next call waits on for them.
            return false;
        }
    }
    owed_ = 0;
    return true;
}

bool OneWireLink::BusReset() {
    port_.SetModCOM(kResetBaud, 8, 0, 0, 1, 0);
    std::optional<std::uint32_t> callDeadline;
    if (owed_ > 0) {
        callDeadline = clock_.GetTickCount() + kEchoDeadlineMs;
        if (!dropOwedEchoes(*callDeadline)) {
            state_.PresenceFlag = false;
            return false;
        }
    }
    port_.PurgeCOM();
    port_.TxByteCOM(0xF0);
    const std::uint32_t deadline = callDeadline.value_or(clock_.GetTickCount() + kEchoDeadlineMs);
    const std::optional<std::uint8_t> echo = waitEcho(deadline);
    if (!echo) owe(1, deadline);
    const bool presence = echo.has_value() && *echo != 0xF0;
    state_.PresenceFlag = presence;
    return presence;
}

std::uint8_t OneWireLink::TouchByte(std::uint8_t value) {
    port_.SetModCOM(kSlotBaud, 8, 0, 0, 1, 0);
    const std::uint32_t deadline = clock_.GetTickCount() + kEchoDeadlineMs;
    if (!dropOwedEchoes(deadline)) return 0xFF;
    port_.PurgeCOM();
    for (int slot = 0; slot < 8; ++slot) port_.TxByteCOM(((value >> slot) & 1) ? 0xFF : 0x00);
    std::uint8_t w = value;
    for (int slot = 0; slot < 8; ++slot) {
        const std::optional<std::uint8_t> echo = waitEcho(deadline);
        if (!echo) {
            owe(8 - slot, deadline);
            return 0xFF;
        }
        w = static_cast<std::uint8_t>(w >> 1);
        const bool bit = (*echo & 1) != 0;
        if (bit) w |= 0x80;
        state_.Crc8 = crc8UpdateBit(state_.Crc8, bit);
    }
    return w;
}

void OneWireLink::readBytes(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& byte : bytes) byte = TouchByte(0xFF);
}

}  // namespace thermo
