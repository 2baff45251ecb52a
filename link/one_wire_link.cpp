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

bool OneWireLink::BusReset() {
    port_.SetModCOM(kResetBaud, 8, 0, 0, 1, 0);
    port_.PurgeCOM();
    port_.TxByteCOM(0xF0);
    const std::uint32_t deadline = clock_.GetTickCount() + kEchoDeadlineMs;
    const std::optional<std::uint8_t> echo = waitEcho(deadline);
    const bool presence = echo.has_value() && *echo != 0xF0;
    state_.PresenceFlag = presence;
    return presence;
}

std::uint8_t OneWireLink::TouchByte(std::uint8_t value) {
    std::uint8_t w = value;
    port_.SetModCOM(kSlotBaud, 8, 0, 0, 1, 0);
    port_.PurgeCOM();
    const std::uint32_t deadline = clock_.GetTickCount() + kEchoDeadlineMs;
    for (int slot = 0; slot < 8; ++slot) {
        port_.TxByteCOM((w & 1) ? 0xFF : 0x00);
        w = static_cast<std::uint8_t>(w >> 1);
        const std::optional<std::uint8_t> echo = waitEcho(deadline);
        if (!echo) return 0xFF;
        const bool bit = (*echo & 1) != 0;
        if (bit) w |= 0x80;
        state_.Crc8 = crc8UpdateBit(state_.Crc8, bit);
    }
    return w;
}

}  // namespace thermo
