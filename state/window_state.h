#pragma once
// Everything the windows show and every value the user sets that the logic
// reads, kept without any widget: the digit cells, the panel colour, the Start
// and Always-on-Top items, the measurement timer's switch, the caption and the
// application title, the device fields, the four port choices, the output path
// and the interval. The logic changes this model only; the windows render it
// (on `changed`) and forward the user's actions to it.
//
// Rules that hold for every element:
//  - setting a text to the value it already has changes nothing and runs no
//    change rule;
//  - the CRC field's change rule (ECRCChange) runs synchronously inside
//    setECRC;
//  - checking a port choice unchecks the other three and runs the click
//    handler synchronously; checking the checked one runs nothing;
//  - Start's click action does nothing while the item is disabled;
//  - enabling an enabled timer changes nothing (no new period).

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "state/spin_edit.h"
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

    // Digit cells TEd0..TEd4; TEd3 is the decimal point cell.
    const QString& cell(int index) const { return cells_.at(index); }
    void setCell(int index, const QString& text);
    // The five cells' characters in order (what the title shows).
    QString cellsText() const;

    // Panel3 and Label4 share one colour.
    PanelColour panelColour() const { return panelColour_; }
    void setPanelColour(PanelColour colour);

    bool startChecked() const { return startChecked_; }
    void setStartChecked(bool checked);
    bool startEnabled() const { return startEnabled_; }
    void setStartEnabled(bool enabled);
    bool alwaysOnTopChecked() const { return alwaysOnTopChecked_; }
    void setAlwaysOnTopChecked(bool checked);

    // Timer1: measuring is on exactly while it is enabled.
    bool timer1Enabled() const { return timer1Enabled_; }
    void setTimer1Enabled(bool enabled);

    const QString& windowCaption() const { return windowCaption_; }
    void setWindowCaption(const QString& caption);
    const QString& applicationTitle() const { return applicationTitle_; }
    void setApplicationTitle(const QString& title);

    int left() const { return left_; }
    int top() const { return top_; }
    void setLeft(int left);
    void setTop(int top);
    // True once the main window has been shown (by the Always-on-Top action).
    bool mainWindowShown() const { return mainWindowShown_; }

    // Device fields, read-only for the user.
    const QString& eid() const { return eid_; }
    void setEID(const QString& text);
    const QString& esnum() const { return esnum_; }
    void setESNum(const QString& text);
    const QString& ecrc() const { return ecrc_; }
    void setECRC(const QString& text);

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
    void ShowNoReading();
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
    void ECRCChange();
    void MAlwaysonTop1Click();

  signals:
    // Some element changed; renderers read the whole model again.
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
    ThermometerState& state_;
    std::array<QString, 5> cells_;
    PanelColour panelColour_ = PanelColour::Yellow;
    bool startChecked_ = false;
    bool startEnabled_ = true;
    bool alwaysOnTopChecked_ = false;
    bool timer1Enabled_ = false;
    QString windowCaption_ = kProgramTitle;
    QString applicationTitle_ = kProgramTitle;
    int left_ = 276;
    int top_ = 155;
    bool mainWindowShown_ = false;
    QString eid_ = QStringLiteral("FFH");
    QString esnum_ = QStringLiteral("FFFFFFFFFFFFH");
    QString ecrc_ = QStringLiteral("FAIL");
    std::array<PortChoice, kPortChoices> ports_{};
    std::function<void(int)> portClickHandler_;
    QString outputPath_;
    SpinEdit interval_;
};

}  // namespace thermo
