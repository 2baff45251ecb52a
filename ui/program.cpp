/*
 * Wires the station, which holds the model and the measuring, to the windows that show it, and
 * runs the program from start to shut-down. The constructor builds the windows and connects their
 * signals; FormShow must follow it to start the station. Menu choices arrive from the main window
 * as signals and open dialogs or close the window. Exit, a desktop close and a termination signal
 * all end in FormClose, where shutDown_ lets the work run once. The station's finished signal is
 * passed on as the program's own.
 */
#include "ui/program.h"

#include <QCoreApplication>
#include <QTimer>

#include "link/port_names.h"
#include "ports/port_selection.h"
#include "station/running_copies.h"
#include "ui/about_box.h"
#include "ui/beside_thermometer.h"
#include "ui/circuit_window.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/modal_windows.h"
#include "ui/setup_dialog.h"
#include "ui/tray_icon.h"

namespace thermo {

namespace {

StationOptions stationOptions(const ProgramOptions& options) {
    StationOptions result;
    result.settings = options.settings;
    result.programDir = options.programDir;
    // An empty resolver is not copied, so StationOptions keeps its own default.
    if (options.portPaths) result.portPaths = options.portPaths;
    result.logFolder = options.logFolder;
    result.busMode = options.busMode;
    return result;
}

}  // namespace

// Members initialise in declaration order, which this list relies on: options_ is filled before
// stationOptions reads it, since the parameter has been moved from by then, and ownLog_ exists
// before station_ takes a reference to it.
Program::Program(ProgramServices services, ProgramOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      boxes_(services.boxes),
      wallClock_(services.wallClock),
      ownLog_(services.log ? nullptr : std::make_unique<EventLog>()),
      station_({services.port, services.tickClock, services.wallClock, services.boxes, services.bus,
                services.log ? *services.log : *ownLog_},
               stationOptions(options_)) {
    connect(&station_, &Station::finished, this, &Program::finished);
    station_.alerts().notifyDesktop();

    form1_ = std::make_unique<TForm1>(window());
    // Raw pointers suffice for both dialogs: form1_ is their parent and deletes them.
    form3_ = new TForm3(form1_.get());
    form2_ = new TForm2(window(), form1_.get());
    form2_->setSaveFileDialog(options_.saveFileDialog);
    form2_->setPortPathResolver(options_.portPaths);
    connect(form2_->sensorList(), &SensorList::searchRequested, &station_, &Station::searchSensors);
    form2_->setAutostart(
        {defaultAutostartFolder(), QCoreApplication::applicationFilePath().toStdString(),
         options_.settings.path},
        [this](const QString& text, const QString& detail) {
            boxes_.showError(
                window().taggedTitle(PortSelection::kErrorCaption, PortSelection::kTitleSeparator),
                text, detail);
        });

    form1_->setCloseHandler([this] { FormClose(); });
    connect(form1_.get(), &TForm1::MSetup1Click, this, &Program::MSetup1Click);
    connect(form1_.get(), &TForm1::MInterface1Click, this, &Program::MInterface1Click);
    connect(form1_.get(), &TForm1::MHistory1Click, this, &Program::MHistory1Click);
    connect(form1_.get(), &TForm1::MAbout1Click, this, &Program::MAbout1Click);
    connect(form1_.get(), &TForm1::MMinimalize1Click, this, &Program::MMinimalize1Click);
    connect(form1_.get(), &TForm1::MExit1Click, this, &Program::MExit1Click);

    beside_ = std::make_unique<BesideThermometer>(form1_.get());
    copies_ = std::make_unique<RunningCopies>(options_.copiesFolder);
    connect(copies_.get(), &RunningCopies::othersChanged, this, &Program::updateCopyTag);
    connect(&window(), &WindowState::changed, this, &Program::updateCopyTag);
    updateCopyTag();

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<TrayIcon>(window(), *form1_);
        tray_->followCycle(cycle());
        tray_->followWeatherFile(cycle());
        tray_->followToday(station_.alerts());
    }
}

// Defined here, where the window types are complete; the header only forward-declares them, and
// unique_ptr needs the full type to delete.
Program::~Program() = default;

void Program::updateCopyTag() {
    if (!copies_) return;
    const QString& name = station_.copyName();
    const std::int32_t wanted = window().status().wantedPort;
    QString tag = name;
    // A set name wins over the port. Unnamed, with one other copy running and port 2 wanted, the
    // tag is COM2; with no other copy, or wanted port 0, it stays empty.
    if (tag.isEmpty() && copies_->others() > 0 && wanted != 0)
        tag = QString::fromLatin1(portName(wanted));
    window().setCopyTag(tag);
    const QString& separator = PortSelection::kTitleSeparator;
    // Accepts null because the history window does not exist until first opened.
    const auto retitle = [](QWidget* widget, const QString& title) {
        if (widget && widget->windowTitle() != title) widget->setWindowTitle(title);
    };
    retitle(form2_, window().taggedTitle(TForm2::tr("Setup"), separator));
    retitle(form3_, window().taggedTitle(TForm3::tr("RS-232C Adapter Circuit"), separator));
    retitle(historyWindow_, window().taggedTitle(HistoryWindow::tr("History"), separator));
}

void Program::FormShow() {
    // Comes first because the checks below read what loading the settings has set.
    station_.start();
    // Nothing was opened: the user is asked which port the adapter is on,
    // once the start is done.
    if (station_.firstStart() && window().status().wantedPort == 0)
        QTimer::singleShot(0, this, [this] {
            if (!shutDown_) MSetup1Click();
        });
}

void Program::FormClose() {
    if (shutDown_) return;
    // Set before the work below, so that a call arriving from a nested event loop returns at once.
    shutDown_ = true;
    // A Setup dialog left open under a termination signal must not start
    // measuring again as its loop unwinds.
    form2_->setMeasuringMayRestart(false);
    // Keeps its size and span before the log writes its last minute.
    if (historyWindow_ && historyWindow_->isVisible()) historyWindow_->close();
    station_.shutDown(Station::AtExit::SaveSettings);
}

void Program::requestShutDown() {
    // No one may be there to press OK: whatever is open closes, and the
    // shut-down shows no box of its own.
    boxes_.closeAll();
    closeModalWindows();
    // Tested only after the closing above, so a request during a shut-down that waits on a box
    // still releases that box.
    if (shutDown_) return;
    // The close event normally runs FormClose through the close handler; the direct call below
    // then returns at once.
    form1_->close();
    // The window may have refused the close event (it never does today);
    // the settings and the port must not depend on it.
    FormClose();
}

void Program::MSetup1Click() {
    window().PauseMeasuring();
    // Its close handler decides whether measuring resumes.
    keeper().setSetupOpen(true);
    // Blocks in its own event loop until the dialog ends, so the keeper is told of the closing
    // only afterwards.
    form2_->exec();
    keeper().setSetupOpen(false);
}

void Program::MInterface1Click() { form3_->exec(); }

void Program::MHistory1Click() {
    // There is no log before FormShow, and so nothing to show.
    if (!historyLog()) return;
    if (!historyWindow_)
        historyWindow_ = new HistoryWindow(*historyLog(), wallClock_, window(), form1_.get());
    // A newly created window gets its tagged title here, before it appears.
    updateCopyTag();
    historyWindow_->open();
}

void Program::MAbout1Click() { showAboutBox(form1_.get(), options_.version, window().copyTag()); }

void Program::MMinimalize1Click() { form1_->showMinimized(); }

// Goes through the close event rather than calling FormClose directly, so that the window closes
// too.
void Program::MExit1Click() { form1_->close(); }

}  // namespace thermo
