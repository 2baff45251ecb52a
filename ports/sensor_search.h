#pragma once
// What a search of the held port's bus found, put into the window state and
// told to whoever logs it.
//
// The window state holds the sensors found (in ROM order) and the chosen one
// (the sensor table's choice): the device fields and the cycle go by them. A
// SensorSearch made a child of the window state hears every search made for
// it: the identification's (after a failed READ ROM) and the ones asked for
// again (Station::searchSensors); without one, searches are applied all the
// same and told to nobody.

#include <QObject>
#include <QString>

#include "link/rom_search.h"
#include "state/sensor_table.h"
#include "state/window_state.h"

namespace thermo {

class SensorSearch final : public QObject {
    Q_OBJECT
  public:
    // Becomes a child of `window`, where of() finds it.
    explicit SensorSearch(WindowState& window);

    // The one made for `window`, or none.
    static SensorSearch* of(WindowState& window);

    void report(const RomSearchResult& result) { emit searched(result); }

  signals:
    // A search ended: its result as found, told before the window state
    // takes it (so that a log names the devices before the sensor chosen).
    void searched(const thermo::RomSearchResult& result);
};

// The identification's search into the window state: several sensors, or
// sensors beside other devices, are listed as a shared bus and the chosen
// one identified with a code that checks (measuring starts); true then.
// Otherwise nothing is changed (the failed READ ROM stands) and false.
bool showIdentificationSearch(WindowState& window, const RomSearchResult& result);

// A search asked for again while the port is held, into the window state:
// a complete one replaces the sensors listed; a damaged one adds those it
// found to those listed, dropping none; one that found no sensor changes
// nothing. One sensor alone on the bus is listed as READ ROM would list it.
void showRepeatedSearch(WindowState& window, const RomSearchResult& result);

// The log line of a search on `port` ("COM1"): every device found, the
// sensors by the names the table gives them, the others by family code.
//   bus on COM1: 3 sensors: 28A21C5B01000096, Outdoor (286B3D8A0C000034),
//   28FF4C0293160532; other devices: family 01H (015E1A7C0B0000A5)
QString searchResultText(const RomSearchResult& result, const QString& port,
                         const SensorTable& names);

}  // namespace thermo
