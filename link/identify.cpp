#include "link/identify.h"

namespace thermo {

Identification IdentifyDevice(OneWireLink& link,
                              const std::function<void(const Identification&)>& romRead) {
    Identification found;
    if (!link.BusReset()) return found;
    found.presence = true;

    link.TouchByte(rom_command::kReadRom);
    link.restartCrc8();  // the command byte is not part of the check
    link.readBytes(found.rom);
    found.romCrcOk = link.runningCrc8() == 0;
    if (romRead) romRead(found);

    if (link.BusReset()) {
        link.TouchByte(rom_command::kSkipRom);
        link.TouchByte(function_command::kRecallE2);
        if (link.BusReset()) {
            link.TouchByte(rom_command::kSkipRom);
            link.TouchByte(function_command::kReadScratchpad);
            // Temperature, TH and TL; not used further. The next reset ends
            // the transfer on the bus.
            std::array<std::uint8_t, 4> head{};
            link.readBytes(head);
        }
    }
    return found;
}

}  // namespace thermo
