#pragma once
// The sensors' names, offsets and the chosen one between the settings file
// and the window state. At the station's start the table is read
// (settings/sensor_settings.h), each line skipped is a warning in the log,
// and the window state holds it. From then on a change of the table
// (Setup's naming and picking) is written back at once, key by key, and a
// changed choice takes effect at once: the chosen sensor among those found
// becomes the identified one, so the cells, the title, the tray and the
// weather file follow it from its next reading.
//
// A write that fails is shown in a box and logged; the window keeps the
// change for this run.
//
// With several sensors and no choice made, the one shown (the first found)
// is written down as the choice: a sensor wired in later, whose ROM code may
// come first, never takes its place in the window and the weather file, at
// this start or the next. That write asks for nothing, so its failure is a
// warning in the log, not a box.

#include <QObject>
#include <string>

#include "settings/settings_location.h"
#include "state/event_log.h"
#include "state/message_boxes.h"
#include "state/window_state.h"

namespace thermo {

class SensorChoice final : public QObject {
    Q_OBJECT
  public:
    // A settings file with an empty path: nothing is read or written.
    SensorChoice(WindowState& window, EventLog& log, MessageBoxes& boxes, SettingsFile settings,
                 QObject* parent = nullptr);

    // Reads the table into the window state; run once the settings are loaded.
    void load();

  private:
    void windowChanged();
    void followChoice();

    WindowState& window_;
    EventLog& log_;
    MessageBoxes& boxes_;
    SettingsFile settings_;
    // The table as the file holds it (as far as this run wrote it).
    SensorTable written_;
    bool loaded_ = false;
    // The choice the program writes down itself is being written.
    bool pinning_ = false;
};

}  // namespace thermo
