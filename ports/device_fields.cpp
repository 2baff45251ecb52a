#include "ports/device_fields.h"

#include "ports/sensor_search.h"

namespace thermo {

namespace {

void showRom(WindowState& window, const Identification& id) {
    // Several sensors, or sensors beside other devices: the search's list,
    // the chosen one identified.
    if (id.search && showIdentificationSearch(window, *id.search)) return;
    // The one sensor READ ROM found is the one measured; the list goes
    // first, so that measuring starts with it in place.
    window.setSensors(id.romCrcOk ? std::vector<RomCode>{id.rom} : std::vector<RomCode>{});
    // May start measuring at once (the change rule runs inside).
    window.setIdentification(id.rom, id.romCrcOk ? RomVerdict::CrcOk : RomVerdict::CrcFailed);
}

// The job: the fields are shown on the window's thread, before the job's
// continuation, and before the first measuring tick's job is posted.
std::function<bool()> identificationJob(BusWorker& bus, OneWireLink& link, WindowState& window) {
    return [&bus, &link, &window] {
        return IdentifyDevice(link,
                              [&bus, &window](const Identification& id) {
                                  bus.show([&window, id] { showRom(window, id); });
                              })
            .presence;
    };
}

}  // namespace

bool identifyIntoWindow(OneWireLink& link, WindowState& window) {
    window.ClearReadings();
    const Identification found =
        IdentifyDevice(link, [&window](const Identification& id) { showRom(window, id); });
    return found.presence;
}

void identifyIntoWindow(BusWorker& bus, OneWireLink& link, WindowState& window, QObject* context,
                        std::function<void(bool presence)> done) {
    window.ClearReadings();
    bus.post<bool>(context, identificationJob(bus, link, window), std::move(done));
}

bool awaitIdentification(BusWorker& bus, OneWireLink& link, WindowState& window) {
    window.ClearReadings();
    return bus.await<bool>(identificationJob(bus, link, window));
}

}  // namespace thermo
