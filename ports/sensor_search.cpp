/*
 * Takes the result of a finished bus search to two places: first to the window's SensorSearch
 * child, if it has one, which signals it, then to the window state through listSensors(). The
 * identification's search touches the state only for a shared bus, a repeated one whenever it
 * found a sensor. The log text is built separately and changes nothing.
 */
#include "ports/sensor_search.h"

#include <algorithm>

namespace thermo {

namespace {

void listSensors(WindowState& window, const std::vector<RomCode>& sensors, bool shared) {
    // The list goes first, so that measuring starts with it in place.
    window.setSensors(sensors, shared);
    window.setIdentification(window.sensorTable().choose(sensors, window.status().rom),
                             RomVerdict::CrcOk);
}

QString familyText(std::uint8_t family) {
    // Padded to two hex digits and put in upper case: 0x01 gives "01H", 0x3b gives "3BH".
    return QStringLiteral("%1H").arg(family, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

SensorSearch::SensorSearch(WindowState& window) : QObject(&window) {
    setObjectName(QStringLiteral("sensorSearch"));
}

SensorSearch* SensorSearch::of(WindowState& window) {
    // A null name matches children of any name, so the type alone decides; the search does not go
    // down to grandchildren.
    return window.findChild<SensorSearch*>(QString(), Qt::FindDirectChildrenOnly);
}

bool showIdentificationSearch(WindowState& window, const RomSearchResult& result) {
    if (SensorSearch* search = SensorSearch::of(window)) search->report(result);
    const bool shared = sharedBusFound(result);
    if (shared) listSensors(window, result.sensors, true);
    return shared;
}

void showRepeatedSearch(WindowState& window, const RomSearchResult& result) {
    if (SensorSearch* search = SensorSearch::of(window)) search->report(result);
    if (!result.sensors.empty()) {
        std::vector<RomCode> sensors = result.sensors;
        bool shared = sharedBusFound(result);
        // With A, B and C listed, a damaged search that finds A and D leaves A, B, C and D.
        if (result.outcome != RomSearchResult::Outcome::Complete) {
            // A damaged search may have missed some: none listed is dropped.
            for (const FoundSensor& listed : window.status().sensors)
                if (std::find(sensors.begin(), sensors.end(), listed.rom) == sensors.end())
                    sensors.push_back(listed.rom);
            // The codes appended above break the ROM order the list is kept in.
            std::sort(sensors.begin(), sensors.end(), romOrderLess);
            // A single sensor found does not end a shared bus here: the damaged search is no proof
            // that the others are gone.
            shared = shared || sensors.size() > 1 || window.status().sharedBus;
        }
        listSensors(window, sensors, shared);
    }
}

QString searchResultText(const RomSearchResult& result, const QString& port,
                         const SensorTable& names) {
    // Answered apart from the rest, so that a silent bus does not read like a completed search
    // with "0 sensors".
    if (result.outcome == RomSearchResult::Outcome::NoPresence)
        return QStringLiteral("bus on %1: no device answers the search").arg(port);
    QStringList sensors;
    for (const RomCode& rom : result.sensors) {
        const QString digits = romDigitsText(rom);
        const QString name = names.nameOf(rom);
        // A name equal to the digits adds nothing, so the digits are then printed once instead of
        // twice.
        sensors << (name == digits ? digits : QStringLiteral("%1 (%2)").arg(name, digits));
    }
    QStringList others;
    for (const RomCode& rom : result.others)
        others << QStringLiteral("family %1 (%2)").arg(familyText(rom[0]), romDigitsText(rom));
    QString text = QStringLiteral("bus on %1: ").arg(port);
    if (result.outcome == RomSearchResult::Outcome::Damaged)
        text += QStringLiteral("search incomplete, damaged echoes; found ");
    text += result.sensors.size() == 1 ? QStringLiteral("1 sensor")
                                       : QStringLiteral("%1 sensors").arg(result.sensors.size());
    if (!sensors.isEmpty()) text += QStringLiteral(": ") + sensors.join(QStringLiteral(", "));
    if (!others.isEmpty())
        text += QStringLiteral("; other devices: ") + others.join(QStringLiteral(", "));
    return text;
}

}  // namespace thermo
