#pragma once
// TForm2, the Setup dialog: the four port choices, the device fields, the
// weather file's path with "Browse", and the interval. It renders the window
// state and hands the user's actions to it; checking a port choice runs its
// click handler there. It lives hidden between showings and keeps its place,
// size and contents.
//
// Below them, "Start at login" writes or removes the program's autostart
// entry for the settings file it runs with (see autostart_entry.h) at
// once; it shows whether the entry is there each time Setup opens. A
// failed write or removal puts the mark back and is reported.
//
// It closes only through the window's close request (close box, window menu,
// Alt+F4); Esc and Enter do nothing. Closing restarts measuring exactly when
// the sensor on the held port is identified with a code that checks.

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>

#include "link/port_names.h"
#include "state/window_state.h"
#include "ui/autostart_entry.h"
#include "ui/save_file_dialog.h"
#include "ui/sensor_list.h"
#include "ui/spin_edit_widget.h"

namespace thermo {

// A port choice whose check mark only the model sets: a click asks the model
// to check it, and the mark follows the model.
class PortChoiceButton final : public QRadioButton {
    Q_OBJECT
  public:
    using QRadioButton::QRadioButton;

  protected:
    void nextCheckState() override {}
};

class TForm2 final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 393;
    static constexpr int kClientHeight = 196;
    // Browse's filters, separated by ";;"; the first is selected at the
    // start. The patterns match in any letter case.
    static QString fileFilters();

    TForm2(WindowState& window, QWidget* parent = nullptr);

    void setSaveFileDialog(SaveFileDialog dialog) { saveFileDialog_ = std::move(dialog); }
    // Where each port choice leads, shown as its tooltip.
    void setPortPathResolver(PortPathResolver resolver) { resolver_ = std::move(resolver); }
    // The autostart entry "Start at login" writes, and who hears of a
    // failure (a text and the system's reason); without an entry the box
    // is hidden.
    using AutostartFailed = std::function<void(const QString& text, const QString& detail)>;
    void setAutostart(AutostartEntry entry, AutostartFailed failed);
    QCheckBox* autostartBox() const { return autostart_; }
    // Off while the program shuts down: closing then restarts nothing.
    void setMeasuringMayRestart(bool may) { measuringMayRestart_ = may; }

    void render();

    // The close handler: restarts measuring when the sensor is identified.
    void FormClose();
    // "Browse".
    void Button1Click();

    QGroupBox* GroupBox1() const { return groupBox1_; }
    QGroupBox* GroupBox2() const { return groupBox2_; }
    PortChoiceButton* RadioButton(int port) const { return radios_.at(port - 1); }
    QLineEdit* EID() const { return eid_; }
    QLineEdit* ESNum() const { return esnum_; }
    QLineEdit* ECRC() const { return ecrc_; }
    QLabel* Label1() const { return label1_; }
    QLabel* Label2() const { return label2_; }
    QLabel* Label3() const { return label3_; }
    QLabel* Label5() const { return label5_; }
    QLabel* Label6() const { return label6_; }
    QLineEdit* Edit1() const { return edit1_; }
    QPushButton* Button1() const { return button1_; }
    SpinEditWidget* SpinEdit1() const { return spinEdit1_; }
    // Below the rest, shown only while several sensors are on the bus.
    SensorList* sensorList() const { return sensorList_; }

  public slots:
    // Esc: nothing.
    void reject() override {}

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void setTabOrderChain();
    void updatePortTooltips();
    // Arrow keys inside the port group move to the next free choice and
    // check it; with no other choice free nothing moves.
    void movePortChoice(int from, int direction);
    void autostartToggled(bool on);
    void showAutostart();

    WindowState& window_;
    SaveFileDialog saveFileDialog_ = runSaveFileDialog;
    PortPathResolver resolver_;
    bool measuringMayRestart_ = true;
    // The widgets are being set from the model, not by the user.
    bool rendering_ = false;

    QGroupBox* groupBox1_ = nullptr;
    QGroupBox* groupBox2_ = nullptr;
    std::array<PortChoiceButton*, WindowState::kPortChoices> radios_{};
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* label3_ = nullptr;
    QLabel* label5_ = nullptr;
    QLabel* label6_ = nullptr;
    QLineEdit* eid_ = nullptr;
    QLineEdit* esnum_ = nullptr;
    QLineEdit* ecrc_ = nullptr;
    QLineEdit* edit1_ = nullptr;
    QPushButton* button1_ = nullptr;
    SpinEditWidget* spinEdit1_ = nullptr;
    QCheckBox* autostart_ = nullptr;
    SensorList* sensorList_ = nullptr;
    AutostartEntry autostartEntry_;
    AutostartFailed autostartFailed_;
};

}  // namespace thermo
