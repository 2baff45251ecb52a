/*
 * Formats a sensor's ROM code and CRC verdict as text; the hexadecimal forms share hexByte and
 * read only bytes 0 to 6 of the code.
 */
#include "state/rom_code_text.h"

namespace thermo {

namespace {

// Bus order: the family code, then the serial least significant first.
constexpr std::size_t kFamilyByte = 0;
constexpr std::size_t kSerialFirst = 1;
constexpr std::size_t kSerialLast = 6;

QString hexByte(std::uint8_t byte) {
    // Padded to two digits, so 0x0A gives "0A" and the serial keeps its twelve digits.
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString familyCodeText(const RomCode& rom) { return hexByte(rom[kFamilyByte]) + QLatin1Char('H'); }

QString serialDigitsText(const RomCode& rom) {
    QString serial;
    // The unsigned index ends the loop at 0 only because kSerialFirst is 1; with 0 the condition
    // would always hold.
    for (std::size_t i = kSerialLast; i >= kSerialFirst; --i) serial += hexByte(rom[i]);
    return serial;
}

QString serialNumberText(const RomCode& rom) { return serialDigitsText(rom) + QLatin1Char('H'); }

QString verdictText(RomVerdict verdict) {
    switch (verdict) {
        case RomVerdict::CrcOk:
            return QStringLiteral("OK");
        case RomVerdict::CrcFailed:
            return QStringLiteral("FAIL");
        case RomVerdict::None:
            break;
    }
    return QString();
}

}  // namespace thermo
