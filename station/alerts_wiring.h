#pragma once
// The alerts of a running station, windowed or headless: the [Alerts]
// settings, the rules (station/alerts.h) fed with the readings shown and the
// moments without one, each start and end a line in the log and, where a
// desktop is there, a notification; and today's lowest and highest reading
// for the tray (station/alerts_today.h).
//
// The log's lines:
//   <4>frost alert on COM1: -0.5 °C, at or below 0.0 °C
//   <6>frost alert on COM1 over: 0.6 °C, above 0.5 °C
//   <4>heat alert on COM1: 30.1 °C, at or above 30.0 °C
//   <6>heat alert on COM1 over: 29.4 °C, below 29.5 °C
//   <6>frost alert on COM1 ended: another sensor is read now, on COM2
//   <4>sensor on COM1 lost: no reading for 10 min
//   <6>sensor on COM1 back after 12 min: 21.4 °C
//   <4>[Alerts] Frost=abc is not a temperature from -55 to 125 °C such as
//      -2.5: the frost alert is off
//
// The sensor-lost clock is looked at whenever the cycle reads nothing and,
// since nothing at all may happen (the adapter unplugged), once a second
// while a loss is pending. Today's range ends at local midnight also when no
// reading comes to start the next (a look then, and at the latest every
// quarter of an hour, whatever the clocks do that night).

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/tick_clock.h"
#include "measure/measurement_cycle.h"
#include "measure/wall_clock.h"
#include "ports/port_selection.h"
#include "state/event_log.h"
#include "state/station_status.h"
#include "state/window_state.h"
#include "station/alerts.h"
#include "station/alerts_today.h"
#include "station/desktop_notifier.h"

namespace thermo {

// "21.4 °C", "-0.5 °C": a reading as the thermometer shows it, with its unit.
QString alertReadingText(std::int16_t rawSixteenths);

class StationAlerts final : public QObject {
    Q_OBJECT
  public:
    StationAlerts(EventLog& log, TickClock& tickClock, WallClock& wallClock,
                  QObject* parent = nullptr);
    ~StationAlerts() override;

    // Reads [Alerts] from the settings file (what it refuses is logged);
    // `logFolder` is where today's rows are looked for at the first reading.
    void load(const std::string& settingsPath, std::string logFolder);
    // Notifications on the user's session bus beside the log lines (the
    // windowed program), or through `notifier` (kept by the caller).
    void notifyDesktop();
    void setNotifier(Notifier* notifier) { notifier_ = notifier; }

    // What the rules are told.
    void reading(const ShownReading& reading);
    void noReading(std::int32_t port);
    void setExpecting(bool expecting, std::int32_t port);

    const Alerts& rules() const { return alerts_; }
    // Today's range by the wall clock now; none before a reading today.
    std::optional<DayRange> today() const;

  signals:
    // Today's range changed, or ended at midnight.
    void todayChanged();

  private:
    std::int64_t nowMs();
    void report(const AlertChange& change);
    void armLostTimer();
    void armDayTimer();
    void lookAtDay();

    EventLog& log_;
    TickClock& tickClock_;
    WallClock& wallClock_;
    Alerts alerts_{AlertSettings{}};
    TodayRange today_;
    std::string logFolder_;
    bool seeded_ = false;
    std::int32_t port_ = 0;
    std::unique_ptr<DesktopNotifier> desktop_;
    Notifier* notifier_ = nullptr;
    QTimer lostTimer_;
    // Looks whether the day of the range has passed, at midnight.
    QTimer dayTimer_;
    std::uint32_t lastTick_ = 0;
    std::int64_t elapsedMs_ = 0;
};

// The one place the station's signals reach the alerts: accepted
// readings, cycles without a reading, and whether readings are expected
// (measuring, waiting for the adapter, or retrying the identification).
void connectAlerts(StationAlerts& alerts, MeasurementCycle& cycle, WindowState& window,
                   PortSelection& ports);

}  // namespace thermo
