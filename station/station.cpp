#include "station/station.h"

#include <QTimer>

#include "measure/io_error.h"
#include "settings/settings_file.h"

namespace thermo {

Station::Station(StationServices services, StationOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      log_(services.log),
      wallClock_(services.wallClock),
      loggedBoxes_(services.log, services.boxes),
      port_(services.port),
      worker_(options_.busMode, &services.port),
      window_(state_),
      sensorSearch_(window_),
      link_(services.port, services.tickClock),
      weatherFile_(window_, services.wallClock),
      // The cycle's own box is not logged: the log takes every failed write
      // from the cycle, also those that open no box.
      cycle_(window_, state_, link_, weatherFile_, services.boxes, &services.wallClock),
      timer_(window_, cycle_),
      ports_(window_, state_, link_, services.port, loggedBoxes_, services.bus),
      keeper_(window_, state_, link_, services.port, ports_),
      stationLog_(services.log, window_, cycle_, ports_, keeper_, options_.portPaths),
      sensorChoice_(window_, services.log, loggedBoxes_, options_.settings),
      alerts_(services.log, services.tickClock, services.wallClock) {
    connectAlerts(alerts_, cycle_, window_, ports_);
    ports_.setWaitForBusyPort(options_.waitForBusyPort);
    ports_.setPortPaths(options_.portPaths);
    cycle_.runBusOn(worker_);
    ports_.runBusOn(worker_);
    keeper_.runBusOn(worker_);
    connect(&sensorSearch_, &SensorSearch::searched, this, &Station::searchReported);
    connect(&cycle_, &MeasurementCycle::searchWanted, this, &Station::searchSensors);
    connect(&ports_, &PortSelection::portOpened, this,
            [this] { searchRerunsLeft_ = kSearchReruns; });
}

Station::~Station() {
    // No job may outlive what it works on.
    worker_.shutDown([this] { port_.CloseCOM(); });
}

void Station::start(std::optional<std::int32_t> port) {
    worker_.start();
    state_.ProgramDir = options_.programDir;
    // Registers the notice and routes every arrival to AppMessage.
    ports_.registerComChange();
    window_.setWindowCaption(window_.applicationTitle());
    // Places the window and applies Always on Top, which shows it.
    const StationSettings loaded = readSettings(options_.settings);
    firstStart_ = loaded.firstStart;
    copyName_ = loaded.name;
    applySettings(loaded, window_);
    removeStaleTemporaries(options_.settings, window_);
    sensorChoice_.load();
    history_ = HistoryLog::fromSettings(cycle_, wallClock_, window_, options_.settings.path,
                                        options_.logFolder);
    history_->setReport(
        [this](const std::string& line) { log_.warning(QString::fromStdString(line)); });
    history_->start();
    alerts_.load(options_.settings.path, history_->folder());
    publishing_ = std::make_unique<Publishing>(*this);
    ports_.probePorts();
    window_.ClearReadings();
    const std::int32_t wanted = port.value_or(state_.SavedPort);
    if (wanted == 0 && firstStart_)
        log_.warning(
            QStringLiteral("No port chosen yet: there is no settings file at %1 (choose the "
                           "port in Setup, or give --port DEVICE)")
                .arg(QString::fromStdString(options_.settings.path)));
    // Already looking while a start-up box waits for its OK.
    watchDevices(wanted);
    keeper_.start();
    ports_.SelectPort(wanted);
}

void Station::watchDevices(std::int32_t wanted) {
    std::vector<std::string> paths;
    for (int k = 1; k <= WindowState::kPortChoices; ++k) {
        if (const auto path = options_.portPaths(portName(k))) paths.push_back(*path);
    }
    if (wanted != 0) {
        if (const auto path = options_.portPaths(portName(wanted))) paths.push_back(*path);
    }
    deviceWatcher_ = std::make_unique<DeviceWatcher>(paths);
    connect(deviceWatcher_.get(), &DeviceWatcher::devicesChanged, this, [this] {
        ports_.requestProbe();
        keeper_.look();
    });
}

void Station::searchSensors() {
    const std::int32_t held = state_.CurrentPort;
    if (shutDown_ || held == 0 || searching_) return;
    searching_ = true;
    cycle_.busTaken();
    worker_.post<RomSearchResult>(
        this, [this] { return SearchRom(link_); },
        [this, held](const RomSearchResult& result) {
            searching_ = false;
            // Another port since, or none: the result is of a bus gone.
            if (shutDown_ || state_.CurrentPort != held) return;
            showRepeatedSearch(window_, result);
            // A sensor found at last starts measuring, but not under Setup
            // (asked for there): its close decides, as after an open.
            if (keeper_.setupOpen()) window_.PauseMeasuring();
        });
}

void Station::searchReported(const RomSearchResult& result) {
    if (result.outcome == RomSearchResult::Outcome::Complete) {
        searchRerunsLeft_ = kSearchReruns;
        return;
    }
    // Sensors found by a damaged search are measured; those it missed are
    // looked for again. None found: the keeper's retry of the
    // identification searches anyway.
    if (result.outcome != RomSearchResult::Outcome::Damaged || result.sensors.empty() ||
        searchRerunsLeft_ <= 0)
        return;
    --searchRerunsLeft_;
    QTimer::singleShot(kSearchRerunMs, this, [this] { searchSensors(); });
}

void Station::shutDown(AtExit atExit) {
    if (shutDown_) return;
    shutDown_ = true;

    keeper_.stop();
    deviceWatcher_.reset();
    window_.setTimer1Enabled(false);
    // The port the user chose, also while its adapter is unplugged or
    // someone else holds it: one bad start must not forget it.
    state_.SavedPort = ports_.wantedPort();
    if (atExit == AtExit::SaveSettings) {
        if (const Result<void, SettingsWriteError> saved = SaveSettings(options_.settings, window_);
            !saved.ok()) {
            // Shown, and then the shut-down goes on: otherwise the program
            // could never be quit, and the port would stay held.
            const SettingsWriteError& error = saved.error();
            loggedBoxes_.showError(window_.taggedTitle(window_.applicationTitle()),
                                   withFinalStop(QString::fromStdString(error.message)),
                                   QString::fromStdString(error.reason.describe()));
        }
    }
    if (history_) {
        // A reading the cycle still hands over would open a minute of its
        // own after the port is released, under no port at all.
        cycle_.disconnect(history_.get());
        history_->finish();
    }
    publishing_.reset();
    // The job under way ends first; the port is let go on the worker's
    // thread, and the worker stops.
    worker_.shutDown([this] { port_.CloseCOM(); });
    ports_.releasePortAtShutDown();
    stationLog_.shutDownCompleted();
    emit finished();
}

}  // namespace thermo
