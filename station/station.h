#pragma once
// The thermometer without its windows: the shared record, the window state
// model, the 1-Wire link, the weather file, the measurement cycle and its
// 200 ms timer, port selection and the settings, wired together and logged.
// The windowed program renders it; the headless program runs it alone.
//
// Start (start()): records the program directory, registers the port notice,
// puts the title into the caption, loads the settings, removes temporaries
// an interrupted write left, starts the temperature log, probes COM1 to COM4, clears the presence
// flag and the readings and opens the saved port (or the port the caller names instead). From then
// on the port keeper follows the wanted port's device away and back, and the device watcher's
// hot-plug reports re-probe the port choices as a notice does.
//
// Shut-down (shutDown(), once): the keeper and the watcher stop, measuring
// stops; the temperature log writes the minute so far and takes no more; SavedPort := the
// port the user wants (held or not); the settings
// are saved when asked to (a failure is shown in a box and logged, and the
// shut-down goes on); the bus worker finishes the job under way, releases the
// port on its thread and stops; every copy is told; then `finished` is
// emitted for the event loop to end.
//
// Every port call and all bus traffic run on the bus worker (link/bus_worker.h),
// started by start(); the rest runs on the thread that made the station.
//
// Error boxes go through `services.boxes` and are logged with the same text;
// the weather file's failures are logged from the cycle, each one, while
// its box stays one at a time.

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "history/history_log.h"
#include "link/bus_worker.h"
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
#include "ports/sensor_search.h"
#include "settings/settings_location.h"
#include "state/event_log.h"
#include "state/message_boxes.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"
#include "station/alerts_wiring.h"
#include "station/logging_boxes.h"
#include "station/publishing.h"
#include "station/station_log.h"

namespace thermo {

// What the station talks to outside itself.
struct StationServices {
    SerialPort& port;
    TickClock& tickClock;
    WallClock& wallClock;
    // Shown to the user; the headless program's show nothing.
    MessageBoxes& boxes;
    ComChangeBus& bus;
    EventLog& log;
};

struct StationOptions {
    SettingsFile settings;
    // Directory of the program file, with its trailing separator.
    std::string programDir;
    // Where the port names lead, for the log.
    PortPathResolver portPaths = defaultPortPath;
    // Where the temperature log goes unless [Log] names a folder; empty
    // writes no log then.
    std::string logFolder;
    // A port held by another program is waited for, as an absent one is
    // (no one is there to choose it again).
    bool waitForBusyPort = false;
    // Where the bus traffic runs: the programs give it a thread of its own;
    // tests that step the cycle and the port selection run it inline.
    BusWorker::Mode busMode = BusWorker::Mode::Inline;
};

class Station final : public QObject {
    Q_OBJECT
  public:
    // Whether the shut-down writes the settings file.
    enum class AtExit { SaveSettings, KeepSettings };

    Station(StationServices services, StationOptions options, QObject* parent = nullptr);
    ~Station() override;

    // `port`, when given, is opened instead of the saved one (SavedPort
    // keeps the loaded value until the shut-down sets it).
    void start(std::optional<std::int32_t> port = std::nullopt);
    // Runs once; later calls do nothing.
    void shutDown(AtExit atExit);
    bool isShutDown() const { return shutDown_; }

    ThermometerState& state() { return state_; }
    // The station's status: the reading on show, the sensor and its
    // verdict, the ports, measuring. It changes with window().changed; each
    // reading also comes with cycle().readingAccepted.
    StationStatus status() const { return window_.status(); }
    WindowState& window() { return window_; }
    OneWireLink& link() { return link_; }
    BusWorker& busWorker() { return worker_; }
    MeasurementCycle& cycle() { return cycle_; }
    MeasurementTimer& timer() { return timer_; }
    PortSelection& ports() { return ports_; }
    PortKeeper& keeper() { return keeper_; }
    // Hot-plug reports; none before start().
    DeviceWatcher* deviceWatcher() const { return deviceWatcher_.get(); }
    // The temperature log; none before start().
    HistoryLog* historyLog() const { return history_.get(); }
    // The boxes everything of the station shows, logged.
    MessageBoxes& boxes() { return loggedBoxes_; }
    EventLog& log() { return log_; }
    // Frost, heat and sensor-lost alerts, and today's range.
    StationAlerts& alerts() { return alerts_; }
    // Every search of the held port's bus, the identification's and the
    // ones asked for, as it ends.
    SensorSearch& sensorSearch() { return sensorSearch_; }

    // Searches the held port's bus again: a job on the bus worker, between
    // two of the cycle's ticks. What it finds goes into the window state
    // (showRepeatedSearch: the sensors listed, the chosen one identified) and
    // to sensorSearch().searched. Nothing while no port is held, or while a
    // search is under way. While Setup is open (PortKeeper::setupOpen) it
    // leaves measuring paused. A damaged search that found sensors is run
    // again on its own, at most kSearchReruns times, kSearchRerunMs apart.
    // The search holds the bus: over a link with 16 ms of echo latency some
    // 0.9 s a device, so the cycle's ticks wait that long.
    void searchSensors();
    static constexpr int kSearchReruns = 3;
    static constexpr int kSearchRerunMs = 5000;
    const StationOptions& options() const { return options_; }

  signals:
    // The shut-down has completed: the program should end now.
    void finished();

  private:
    void watchDevices(std::int32_t wanted);
    void searchReported(const RomSearchResult& result);

    StationOptions options_;
    EventLog& log_;
    WallClock& wallClock_;
    LoggingBoxes loggedBoxes_;
    SerialPort& port_;
    // Before everything whose jobs it runs: it stops before they go.
    BusWorker worker_;
    ThermometerState state_;
    WindowState window_;
    // A child of window_, where the identification finds it.
    SensorSearch sensorSearch_;
    OneWireLink link_;
    WeatherFile weatherFile_;
    MeasurementCycle cycle_;
    MeasurementTimer timer_;
    PortSelection ports_;
    PortKeeper keeper_;
    std::unique_ptr<DeviceWatcher> deviceWatcher_;
    std::unique_ptr<HistoryLog> history_;
    StationLog stationLog_;
    StationAlerts alerts_;
    std::unique_ptr<Publishing> publishing_;
    bool shutDown_ = false;
    bool searching_ = false;
    int searchRerunsLeft_ = kSearchReruns;
};

}  // namespace thermo
