#include "link/identify.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace thermo {

Identification IdentifyDevice(OneWireLink& link,
                              const std::function<void(const Identification&)>& romRead) {
    Identification found;
    if (!link.BusReset()) return found;
    found.presence = true;

    // READ ROM and the eight bytes of the code in one burst; the command
    // byte is not part of the check.
    std::array<std::uint8_t, 1 + std::tuple_size_v<RomCode>> rom{};
    rom.fill(0xFF);
    rom[0] = rom_command::kReadRom;
    link.touchBytes(rom, 1);
    std::copy(rom.begin() + 1, rom.end(), found.rom.begin());
    found.romCrcOk = link.Crc8() == 0;
    if (!found.romCrcOk) found.search = SearchRom(link);
    if (romRead) romRead(found);

    if (link.BusReset()) {
        std::array<std::uint8_t, 2> recall = {rom_command::kSkipRom, function_command::kRecallE2};
        link.touchBytes(recall);
        const bool shared = found.search && sharedBusFound(*found.search);
        if (!shared && link.BusReset()) {
            // Temperature, TH and TL; not used further. The next reset ends
            // the transfer on the bus.
            std::array<std::uint8_t, 6> head = {
                rom_command::kSkipRom, function_command::kReadScratchpad, 0xFF, 0xFF, 0xFF, 0xFF};
            link.touchBytes(head);
        }
    }
    return found;
}

}  // namespace thermo
