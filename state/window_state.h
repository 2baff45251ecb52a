#pragma once
// Everything the windows show and every value the user sets that the logic
// reads, kept without any widget. At its heart is the station's status (see
// state/station_status.h): the reading on show, the sensor identified with
// its verdict, the ports, measuring on or off. The digit cells, the
// application title, the panel colour and the device fields are not kept
// beside it: they are derived from it (and the Start item's check mark)
// through the formatters (state/temperature_text.h, state/rom_code_text.h),
// so no reader ever parses window text back. The rest is the window's own:
// the Start and Always-on-Top items, the caption, the position, the four
// port choices, the output path and the interval. The logic changes this
// model only through its operations; the windows render it (on `changed`)
// and forward the user's actions to it.
//
// Rules that hold for every element:
//  - setting a value to the one it already has changes nothing and runs no
//    change rule;
//  - the verdict's change rule (ECRCChange) runs synchronously inside
//    setIdentification, only when the verdict changes;
//  - checking a port choice unchecks the other three and runs the click
//    handler synchronously; checking the checked one runs nothing (asking
//    for the checked one again is reopenPortChoice, a handler of its own);
//  - Start's click action does nothing while the item is disabled;
//  - enabling an enabled timer changes nothing (no new period).

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "state/sensor_table.h"
#include "state/spin_edit.h"
#include "state/station_status.h"
#include "state/thermometer_state.h"

namespace thermo {

enum class PanelColour { Yellow, ButtonFace };

struct PortChoice {
    bool enabled = true;
    bool checked = false;
};

class WindowState : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPortChoices = 4;
    static inline const QString kProgramTitle = QStringLiteral("DS18B20");

    explicit WindowState(ThermometerState& state, QObject* parent = nullptr);

    ThermometerState& thermometer() { return state_; }
    const ThermometerState& thermometer() const { return state_; }

    // The station's status as it is now. The held port is the record's
    // CurrentPort, whoever set it; the wanted one is what port selection
    // last told (setWantedPort); measuring is Timer1's switch.
    StationStatus status() const;

    // Digit cells TEd0..TEd4; TEd3 is the decimal point cell. The reading on
    // show in the window's five characters; the no-reading pattern
    // ("", "-", "-", ".", "-") without one; "", "", "0", ".", "0" until the
    // first of either.
    QString cell(int index) const;
    // The five cells' characters in order.
    QString cellsText() const;

    // Panel3 and Label4 share one colour: the button face while Start is
    // checked, yellow otherwise (StopCycle leaves both as they were).
    PanelColour panelColour() const;

    bool startChecked() const { return startChecked_; }
    void setStartChecked(bool checked);
    bool startEnabled() const { return startEnabled_; }
    void setStartEnabled(bool enabled);
    bool alwaysOnTopChecked() const { return alwaysOnTopChecked_; }
    void setAlwaysOnTopChecked(bool checked);

    // Timer1: measuring is on exactly while it is enabled.
    bool timer1Enabled() const { return status_.measuring; }
    void setTimer1Enabled(bool enabled);

    const QString& windowCaption() const { return windowCaption_; }
    void setWindowCaption(const QString& caption);
    // The last reading shown, in the window's characters and "°"; the
    // program's name before any and after ClearReadings.
    QString applicationTitle() const;

    int left() const { return left_; }
    int top() const { return top_; }
    void setLeft(int left);
    void setTop(int top);
    // True once the main window has been shown (by the Always-on-Top action).
    bool mainWindowShown() const { return mainWindowShown_; }

    // Device fields, read-only for the user: the identified sensor's family
    // code, serial number and verdict ("OK", "FAIL"); all empty once cleared
    // until the next identification; "FFH", "FFFFFFFFFFFFH", "FAIL" until the
    // first clearing or identification.
    QString eid() const;
    QString esnum() const;
    QString ecrc() const;

    // The sensor is identified on the held port: its ROM code and the
    // verdict on it. A change of the verdict to CrcOk is what starts
    // measuring (ECRCChange); the same verdict again runs nothing.
    void setIdentification(const RomCode& rom, RomVerdict verdict);

    // The port the user wants (held or not); port selection's.
    void setWantedPort(std::int32_t port);

    // Port choices COM1..COM4, numbered 1..4.
    const PortChoice& portChoice(int port) const { return ports_.at(port - 1); }
    void setPortChoiceEnabled(int port, bool enabled);
    // Checking runs the click handler (below) exactly as a user's click would.
    void checkPortChoice(int port);
    void uncheckAllPortChoices();
    // The checked choice, 0 when none is.
    int checkedPortChoice() const;
    // What a change of a choice from unchecked to checked runs.
    void setPortChoiceClickHandler(std::function<void(int port)> handler);
    // The user picked the checked choice again: its port is to be opened
    // anew (a device swapped behind the same name). Runs the reopen handler
    // synchronously when `port` is the checked choice; else nothing.
    void reopenPortChoice(int port);
    void setPortReopenHandler(std::function<void(int port)> handler);

    // What tells this copy's windows from another copy's: the port's name or
    // the name the user gave the copy; empty while it runs alone unnamed.
    const QString& copyTag() const { return copyTag_; }
    void setCopyTag(const QString& tag);
    // `title` as this copy's windows show it: "DS18B20 COM2", "Setup – COM2"
    // (`separator` between them); `title` alone without a tag.
    QString taggedTitle(const QString& title, const QString& separator = QStringLiteral(" ")) const;

    // The sensors' names and offsets and the chosen one, as the settings
    // and Setup give them (state/sensor_table.h).
    const SensorTable& sensorTable() const { return sensorTable_; }
    void setSensorTable(const SensorTable& table);

    // Edit1: the weather file's path, free text.
    const QString& outputPath() const { return outputPath_; }
    void setOutputPath(const QString& path);

    // SpinEdit1: the interval in minutes.
    const SpinEdit& interval() const { return interval_; }
    std::int32_t intervalValue() const { return interval_.value(); }
    void setIntervalText(const QString& text);
    void setIntervalValue(std::int32_t value);
    void stepInterval(int delta);
    void intervalFocusLost();

    // Operations that change several elements together.
    // A reading passed every rule: it goes to the cells and the title.
    void ShowReading(const ShownReading& reading);
    // The cells show the no-reading pattern; the title keeps the last reading.
    void ShowNoReading();
    // The sensors measured on the held port (ROM order), and whether they
    // share the bus (StationStatus::sharedBus). Those still listed keep
    // their shown reading; an empty list forgets them all (as ClearReadings
    // does). The chosen one is setIdentification's.
    void setSensors(const std::vector<RomCode>& sensors, bool sharedBus = false);
    // One sensor's reading passed every rule: it is that sensor's shown
    // reading in `sensors`. The cells and the title are ShowReading's alone
    // (the chosen sensor's). A sensor not listed is ignored.
    void showSensorReading(const ShownReading& reading);
    // One sensor gave no reading: it shows none in `sensors`.
    void showSensorNoReading(const RomCode& sensor);
    void StopCycle();
    void ClearReadings();
    // Timer1 off, the panel yellow, Start unchecked; the cycle keeps its
    // counters.
    void PauseMeasuring();
    // Start checked and measuring from a fresh cycle: the phase and the tick
    // count back to zero, Timer1 on, the panel in the button face colour.
    void ResumeMeasuring();
    // Start toggled: ResumeMeasuring when it becomes checked, PauseMeasuring
    // when it becomes unchecked.
    void MStart1Click();
    // The rule that starts measuring once the sensor is identified: with a
    // verdict of CrcOk, Start enabled and unchecked, then its click action.
    void ECRCChange();
    void MAlwaysonTop1Click();

  signals:
    // Some element or the status changed; renderers and readers read the
    // whole model (or status()) again.
    void changed();
    // Timer1 switched on or off (only on a real change): the program's timer
    // follows, starting a full period when switched on.
    void timer1Switched(bool enabled);
    // ResumeMeasuring switched Timer1 on for a fresh cycle: the cycle's tick
    // count starts again (its phase did as the timer was switched on).
    void measuringResumed();
    // Always on Top applied: z-order set, position and size kept, and the
    // main window shown.
    void topmostApplied(bool topmost);
    // Device fields or the thermometer panel are to be repainted at once.
    void repaintRequested();

  private:
    void setStatus(const StationStatus& status);

    ThermometerState& state_;
    StationStatus status_;
    // Nothing shown or cleared yet: the cells and the device fields keep
    // their design-time values.
    bool designCells_ = true;
    bool designFields_ = true;
    bool startChecked_ = false;
    bool startEnabled_ = true;
    bool alwaysOnTopChecked_ = false;
    QString windowCaption_ = kProgramTitle;
    int left_ = 276;
    int top_ = 155;
    bool mainWindowShown_ = false;
    std::array<PortChoice, kPortChoices> ports_{};
    std::function<void(int)> portClickHandler_;
    std::function<void(int)> portReopenHandler_;
    QString copyTag_;
    QString outputPath_;
    SensorTable sensorTable_;
    SpinEdit interval_;
};

}  // namespace thermo
