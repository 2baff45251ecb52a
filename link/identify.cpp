#include "link/identify.h"

#include <array>

namespace thermo {

namespace {

QString hexByte(std::uint8_t byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

bool IdentifyDevice(OneWireLink& link, WindowState& window) {
    ThermometerState& state = window.thermometer();
    window.ClearReadings();
    if (!link.BusReset()) return false;

    link.TouchByte(rom_command::kReadRom);
    state.Crc8 = 0;  // the command byte is not part of the check
    std::array<std::uint8_t, 8> rom{};
    for (std::uint8_t& byte : rom) byte = link.TouchByte(0xFF);

    window.setEID(hexByte(rom[0]) + QLatin1Char('H'));
    QString serial;
    for (int i = 6; i >= 1; --i) serial += hexByte(rom[i]);
    window.setESNum(serial + QLatin1Char('H'));
    // May start measuring at once (the change rule runs inside).
    window.setECRC(state.Crc8 == 0 ? QStringLiteral("OK") : QStringLiteral("FAIL"));

    if (link.BusReset()) {
        link.TouchByte(rom_command::kSkipRom);
        link.TouchByte(function_command::kRecallE2);
        if (link.BusReset()) {
            link.TouchByte(rom_command::kSkipRom);
            link.TouchByte(function_command::kReadScratchpad);
            // Temperature, TH and TL; not used further. The next reset ends
            // the transfer on the bus.
            for (int i = 0; i < 4; ++i) link.TouchByte(0xFF);
        }
    }
    return true;
}

}  // namespace thermo
