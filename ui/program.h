#pragma once
// The whole program wired together: the shared record, the window state, the
// 1-Wire link, the weather file, the measurement cycle and its 200 ms timer,
// port selection, and the three windows. It owns all of them; the port, the
// clocks, the boxes and the notice bus are handed in, so tests run the same
// program on the simulated adapter.
//
// Start: the constructor sets the application title and creates the main
// window, then the adapter circuit window, then the Setup dialog, all hidden,
// and where the desktop has a tray, the tray icon.
// FormShow then records the program directory, registers the port notice
// (which also routes it to AppMessage), puts the title into the caption,
// loads the settings (which place the window, apply Always on Top and show
// it), probes COM1 to COM4, clears the presence flag and the readings and
// opens the saved port. From then on the port keeper follows the wanted
// port's device away and back, and the device watcher's hot-plug reports
// re-probe the port choices as a notice does.
//
// Shut-down: FormClose, run once by Exit, by the desktop's close request or
// by a termination signal: measuring stops, the settings are saved with the
// port the user wants (held or not; a failure is shown in a box, and the
// shut-down still completes), the port is released and every copy told,
// then `finished` is emitted for the event loop to end. A termination signal
// first closes every box, dialog and menu on screen, wherever the program
// is, and shows no box of its own.

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "history/history_log.h"
#include "link/one_wire_link.h"
#include "link/port_names.h"
#include "link/serial_port.h"
#include "link/tick_clock.h"
#include "measure/measurement_cycle.h"
#include "measure/measurement_timer.h"
#include "measure/wall_clock.h"
#include "measure/weather_file.h"
#include "ports/com_change_bus.h"
#include "ports/device_watcher.h"
#include "ports/port_keeper.h"
#include "ports/port_selection.h"
#include "settings/settings_location.h"
#include "state/message_boxes.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"
#include "ui/save_file_dialog.h"

namespace thermo::ui {

class TForm1;
class TForm2;
class TForm3;
class TrayIcon;
class HistoryWindow;

// What the program talks to outside itself.
struct ProgramServices {
    SerialPort& port;
    TickClock& tickClock;
    measure::WallClock& wallClock;
    MessageBoxes& boxes;
    ComChangeBus& bus;
};

struct ProgramOptions {
    SettingsFile settings;
    // Directory of the program file, with its trailing separator.
    std::string programDir;
    QString version;
    // Where the port names lead, for the Setup dialog's tooltips.
    PortPathResolver portPaths;
    // The "Browse" dialog; the real file dialog unless replaced.
    SaveFileDialog saveFileDialog = runSaveFileDialog;
    // Where the temperature log goes unless [Log] names a folder; empty
    // writes no log then.
    std::string logFolder;
};

class Program final : public QObject {
    Q_OBJECT
  public:
    Program(ProgramServices services, ProgramOptions options, QObject* parent = nullptr);
    ~Program() override;

    void FormShow();
    // Runs the shut-down once; later calls do nothing.
    void FormClose();
    // A termination signal: close whatever is open, then close the main
    // window as Exit does. Also inside a shut-down that waits on a box.
    void requestShutDown();
    bool shutDown() const { return shutDown_; }

    void MSetup1Click();
    void MInterface1Click();
    // The history window, opened or brought forward; not modal.
    void MHistory1Click();
    void MAbout1Click();
    void MMinimalize1Click();
    void MExit1Click();

    ThermometerState& state() { return state_; }
    WindowState& window() { return window_; }
    measure::MeasurementCycle& cycle() { return cycle_; }
    measure::MeasurementTimer& timer() { return timer_; }
    PortSelection& ports() { return ports_; }
    PortKeeper& keeper() { return keeper_; }
    // Hot-plug reports; none before FormShow.
    DeviceWatcher* deviceWatcher() const { return deviceWatcher_.get(); }
    TForm1* form1() const { return form1_.get(); }
    TForm2* form2() const { return form2_; }
    TForm3* form3() const { return form3_; }
    // The tray icon; none where the desktop has no tray.
    TrayIcon* tray() const { return tray_.get(); }
    // The temperature log, from FormShow on.
    history::HistoryLog* historyLog() const { return history_.get(); }
    // None until first opened.
    HistoryWindow* historyWindow() const { return historyWindow_; }

  signals:
    // The shut-down has completed: the program should end now.
    void finished();

  private:
    void watchDevices();

    ProgramOptions options_;
    MessageBoxes& boxes_;
    measure::WallClock& wallClock_;
    ThermometerState state_;
    WindowState window_;
    OneWireLink link_;
    measure::WeatherFile weatherFile_;
    measure::MeasurementCycle cycle_;
    measure::MeasurementTimer timer_;
    PortSelection ports_;
    PortKeeper keeper_;
    std::unique_ptr<DeviceWatcher> deviceWatcher_;
    std::unique_ptr<history::HistoryLog> history_;
    // The windows go before everything they render.
    std::unique_ptr<TForm1> form1_;
    // Children of the main window.
    TForm3* form3_ = nullptr;
    TForm2* form2_ = nullptr;
    HistoryWindow* historyWindow_ = nullptr;
    // Shows the main window's menu: gone before the main window is.
    std::unique_ptr<TrayIcon> tray_;
    bool shutDown_ = false;
};

}  // namespace thermo::ui
