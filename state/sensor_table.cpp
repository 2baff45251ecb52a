/*
 * Looks sensors up by ROM code in a plain list, where the first matching entry wins, and picks the
 * one to show among those found. The lookups share find, whose pointer leads into entries and
 * lasts only until that vector changes.
 */
#include "state/sensor_table.h"

#include <algorithm>

namespace thermo {

const SensorSetting* SensorTable::find(const RomCode& rom) const {
    for (const SensorSetting& entry : entries)
        if (entry.rom == rom) return &entry;
    return nullptr;
}

QString SensorTable::nameOf(const RomCode& rom) const {
    const SensorSetting* entry = find(rom);
    return entry && !entry->name.isEmpty() ? entry->name : romDigitsText(rom);
}

std::int16_t SensorTable::offsetOf(const RomCode& rom) const {
    const SensorSetting* entry = find(rom);
    return entry ? entry->offsetSixteenths : std::int16_t{0};
}

RomCode SensorTable::choose(const std::vector<RomCode>& found, const RomCode& shown) const {
    if (found.empty()) return kNoRomCode;
    const QString key = chosen.trimmed();
    if (!key.isEmpty()) {
        // Names are tried on every found sensor before any ROM code, so a name spelt like another
        // sensor's digits wins. Names must match in case; digits need not.
        for (const RomCode& rom : found) {
            const SensorSetting* entry = find(rom);
            if (entry && !entry->name.isEmpty() && entry->name == key) return rom;
        }
        for (const RomCode& rom : found)
            if (romDigitsText(rom).compare(key, Qt::CaseInsensitive) == 0) return rom;
    }
    if (shown != kNoRomCode && std::find(found.begin(), found.end(), shown) != found.end())
        return shown;
    return found.front();
}

QString romDigitsText(const RomCode& rom) {
    QString text;
    for (std::uint8_t byte : rom) text += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    return text.toUpper();
}

}  // namespace thermo
