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

bool identifyIntoWindow(OneWireLink& link, WindowState& window) {
    window.ClearReadings();
    const Identification found = IdentifyDevice(link, [&window](const Identification& id) {
        window.setEID(familyCodeText(id.rom));
        window.setESNum(serialNumberText(id.rom));
        // May start measuring at once (the change rule runs inside).
        window.setECRC(id.romCrcOk ? QStringLiteral("OK") : QStringLiteral("FAIL"));
    });
    return found.presence;
}

}  // namespace thermo
