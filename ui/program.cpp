#include "ui/program.h"

#include "link/port_names.h"
#include "measure/io_error.h"
#include "settings/settings_file.h"
#include "ui/about_box.h"
#include "ui/circuit_window.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/modal_windows.h"
#include "ui/setup_dialog.h"
#include "ui/tray_icon.h"

namespace thermo::ui {

Program::Program(ProgramServices services, ProgramOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      boxes_(services.boxes),
      wallClock_(services.wallClock),
      window_(state_),
      link_(services.port, services.tickClock, state_),
      weatherFile_(window_, services.wallClock),
      cycle_(window_, link_, weatherFile_, services.boxes),
      timer_(window_, cycle_),
      ports_(window_, link_, services.boxes, services.bus),
      keeper_(window_, link_, ports_) {
    window_.setApplicationTitle(WindowState::kProgramTitle);

    form1_ = std::make_unique<TForm1>(window_);
    form3_ = new TForm3(form1_.get());
    form2_ = new TForm2(window_, form1_.get());
    form2_->setSaveFileDialog(options_.saveFileDialog);
    form2_->setPortPathResolver(options_.portPaths);

    form1_->setCloseHandler([this] { FormClose(); });
    connect(form1_.get(), &TForm1::MSetup1Click, this, &Program::MSetup1Click);
    connect(form1_.get(), &TForm1::MInterface1Click, this, &Program::MInterface1Click);
    connect(form1_.get(), &TForm1::MHistory1Click, this, &Program::MHistory1Click);
    connect(form1_.get(), &TForm1::MAbout1Click, this, &Program::MAbout1Click);
    connect(form1_.get(), &TForm1::MMinimalize1Click, this, &Program::MMinimalize1Click);
    connect(form1_.get(), &TForm1::MExit1Click, this, &Program::MExit1Click);

    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray_ = std::make_unique<TrayIcon>(window_, *form1_);
}

Program::~Program() = default;

void Program::FormShow() {
    state_.ProgramDir = options_.programDir;
    // Registers the notice and routes every arrival to AppMessage.
    ports_.RegisterComChange();
    window_.setWindowCaption(window_.applicationTitle());
    // Places the window and applies Always on Top, which shows it.
    LoadSettings(options_.settings, window_);
    RemoveStaleTemporaries(options_.settings, window_);
    history_ = history::HistoryLog::fromSettings(cycle_, wallClock_, window_,
                                                 options_.settings.path, options_.logFolder);
    history_->start();
    ports_.ProbePorts();
    state_.PresenceFlag = false;
    window_.ClearReadings();
    ports_.SelectPort(state_.SavedPort);
    // A termination signal may have ended the program inside a start-up box.
    if (shutDown_) return;
    watchDevices();
    keeper_.start();
}

void Program::watchDevices() {
    std::vector<std::string> paths;
    for (int k = 1; k <= WindowState::kPortChoices; ++k) {
        if (const auto path = options_.portPaths ? options_.portPaths(portName(k)) : std::nullopt)
            paths.push_back(*path);
    }
    if (options_.portPaths && ports_.wantedPort() != 0) {
        if (const auto path = options_.portPaths(portName(ports_.wantedPort())))
            paths.push_back(*path);
    }
    deviceWatcher_ = std::make_unique<DeviceWatcher>(paths);
    connect(deviceWatcher_.get(), &DeviceWatcher::devicesChanged, this, [this] {
        ports_.requestProbe();
        keeper_.look();
    });
}

void Program::FormClose() {
    if (shutDown_) return;
    shutDown_ = true;
    // A Setup dialog left open under a termination signal must not start
    // measuring again as its loop unwinds.
    form2_->setMeasuringMayRestart(false);

    keeper_.stop();
    deviceWatcher_.reset();
    window_.setTimer1Enabled(false);
    // The port the user chose, also while its adapter is unplugged or
    // someone else holds it: one bad start must not forget it.
    state_.SavedPort = ports_.wantedPort();
    if (const std::optional<SettingsWriteError> error = SaveSettings(options_.settings, window_)) {
        // Shown, and then the shut-down goes on: otherwise the program could
        // never be quit, and the port would stay held.
        boxes_.showError(window_.applicationTitle(),
                         measure::withFinalStop(QString::fromStdString(error->message)),
                         QString::fromStdString(error->reason.describe()));
    }
    if (historyWindow_ && historyWindow_->isVisible()) historyWindow_->close();
    if (history_) history_->finish();
    ports_.ReleasePortAtShutDown();
    emit finished();
}

void Program::requestShutDown() {
    // No one may be there to press OK: whatever is open closes, and the
    // shut-down shows no box of its own.
    boxes_.closeAll();
    closeModalWindows();
    if (shutDown_) return;
    form1_->close();
    // The window may have refused the close event (it never does today);
    // the settings and the port must not depend on it.
    FormClose();
}

void Program::MSetup1Click() {
    window_.setTimer1Enabled(false);
    if (window_.startChecked()) {
        window_.setTimer1Enabled(false);
        window_.setPanelColour(PanelColour::Yellow);
        window_.setStartChecked(false);
    }
    // Its close handler decides whether measuring resumes.
    keeper_.setSetupOpen(true);
    form2_->exec();
    keeper_.setSetupOpen(false);
}

void Program::MInterface1Click() { form3_->exec(); }

void Program::MHistory1Click() {
    if (!history_) return;
    if (!historyWindow_)
        historyWindow_ = new HistoryWindow(*history_, wallClock_, window_, form1_.get());
    historyWindow_->open();
}

void Program::MAbout1Click() { showAboutBox(form1_.get(), options_.version); }

void Program::MMinimalize1Click() { form1_->showMinimized(); }

void Program::MExit1Click() { form1_->close(); }

}  // namespace thermo::ui
