#include "ports/device_fields.h"

namespace thermo {

bool identifyIntoWindow(OneWireLink& link, WindowState& window) {
    window.ClearReadings();
    const Identification found = IdentifyDevice(link, [&window](const Identification& id) {
        // May start measuring at once (the change rule runs inside).
        window.setIdentification(id.rom, id.romCrcOk ? RomVerdict::CrcOk : RomVerdict::CrcFailed);
    });
    return found.presence;
}

}  // namespace thermo
