#pragma once
// The whole windowed program: the station (station/station.h: the shared
// record, the window state, the link, the weather file, the cycle and its
// timer, port selection, the settings and the log) and the three windows
// that render it. The port, the clocks, the boxes and the notice bus are
// handed in, so tests run the same program on the simulated adapter.
//
// Start: the constructor sets the application title and creates the main
// window, then the adapter circuit window, then the Setup dialog, all hidden,
// and where the desktop has a tray, the tray icon. FormShow then starts the
// station, whose loading of the settings places the window, applies Always on
// Top and shows it; from then on the station's port keeper follows the wanted
// port's device away and back.
//
// Copies told apart: while another copy runs for this user
// (station/running_copies.h), or when [General] Name is set, the copy's tag
// (the wanted port's name, or that name) follows its captions and the titles
// of its dialogs and boxes ("DS18B20 COM2", "Setup – COM2"); alone and
// unnamed it keeps the plain ones. Its dialogs and boxes open beside its own
// thermometer (beside_thermometer.h).
//
// A first start (no settings file) opens no port and, once started, Setup.
//
// Shut-down: FormClose, run once by Exit, by the desktop's close request or
// by a termination signal: the station's shut-down with the settings saved
// with the port the user wants (a failure is shown in a box, and the
// shut-down still completes), then `finished` is emitted for the event loop
// to end. A termination signal first closes every box, dialog and menu on
// screen, wherever the program is, and shows no box of its own.

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "link/port_names.h"
#include "link/serial_port.h"
#include "link/tick_clock.h"
#include "measure/wall_clock.h"
#include "ports/com_change_bus.h"
#include "settings/settings_location.h"
#include "state/event_log.h"
#include "state/message_boxes.h"
#include "station/running_copies.h"
#include "station/station.h"
#include "ui/save_file_dialog.h"

namespace thermo {

class TForm1;
class TForm2;
class TForm3;
class TrayIcon;
class HistoryWindow;
class RunningCopies;
class BesideThermometer;

// What the program talks to outside itself.
struct ProgramServices {
    SerialPort& port;
    TickClock& tickClock;
    WallClock& wallClock;
    MessageBoxes& boxes;
    ComChangeBus& bus;
    // Where the log goes; standard error when none is given.
    EventLog* log = nullptr;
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
    // Where the running copies keep their files (station/running_copies.h).
    std::optional<std::string> copiesFolder = runningCopiesFolder();
    // The bus's own thread for the real program, so the windows never wait
    // for the bus; inline for tests that step the program.
    BusWorker::Mode busMode = BusWorker::Mode::Inline;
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

    Station& station() { return station_; }
    ThermometerState& state() { return station_.state(); }
    WindowState& window() { return station_.window(); }
    MeasurementCycle& cycle() { return station_.cycle(); }
    MeasurementTimer& timer() { return station_.timer(); }
    PortSelection& ports() { return station_.ports(); }
    PortKeeper& keeper() { return station_.keeper(); }
    // Hot-plug reports; none before FormShow.
    DeviceWatcher* deviceWatcher() const { return station_.deviceWatcher(); }
    TForm1* form1() const { return form1_.get(); }
    TForm2* form2() const { return form2_; }
    TForm3* form3() const { return form3_; }
    // The tray icon; none where the desktop has no tray.
    TrayIcon* tray() const { return tray_.get(); }
    // The temperature log, from FormShow on.
    HistoryLog* historyLog() const { return station_.historyLog(); }
    // None until first opened.
    HistoryWindow* historyWindow() const { return historyWindow_; }
    // The other copies this one knows of.
    RunningCopies& copies() const { return *copies_; }
    // The tag, the windows' titles and the boxes' captions brought in step
    // with the copies running, the name and the wanted port.
    void updateCopyTag();

  signals:
    // The shut-down has completed: the program should end now.
    void finished();

  private:
    ProgramOptions options_;
    MessageBoxes& boxes_;
    WallClock& wallClock_;
    std::unique_ptr<EventLog> ownLog_;
    Station station_;
    // The windows go before everything they render.
    std::unique_ptr<TForm1> form1_;
    // Children of the main window.
    TForm3* form3_ = nullptr;
    TForm2* form2_ = nullptr;
    HistoryWindow* historyWindow_ = nullptr;
    // Shows the main window's menu: gone before the main window is.
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<RunningCopies> copies_;
    std::unique_ptr<BesideThermometer> beside_;
    bool shutDown_ = false;
};

}  // namespace thermo
