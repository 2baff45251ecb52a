#include "ports/device_fields.h"

namespace thermo {

namespace {

QString hexByte(std::uint8_t byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString familyCodeText(const RomCode& rom) {
    return hexByte(rom[kFamilyCodeByte]) + QLatin1Char('H');
}

QString serialNumberText(const RomCode& rom) {
    QString serial;
    for (std::size_t i = kSerialLastByte; i >= kSerialFirstByte; --i) serial += hexByte(rom[i]);
    return serial + QLatin1Char('H');
}

namespace {

void showRom(WindowState& window, const Identification& id) {
    window.setEID(familyCodeText(id.rom));
    window.setESNum(serialNumberText(id.rom));
    // May start measuring at once (the change rule runs inside).
    window.setECRC(id.romCrcOk ? QStringLiteral("OK") : QStringLiteral("FAIL"));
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
