#pragma once
// The alert rules, as plain values in and out: they take the readings shown
// and the moments without one, each with its time, and say which alert
// starts or ends. Nothing here notifies or logs (station/alerts_wiring.h
// does).
//
//   frost  starts at a reading at or below Frost, ends at one above
//          Frost + 0.5 °C
//   heat   starts at a reading at or above Heat, ends at one below
//          Heat - 0.5 °C
//   sensor lost  starts once SensorLostMinutes have passed without a reading
//          while readings are expected, ends at the next reading
//
// Each start and each end is reported once; nothing is repeated while an
// alert holds, and readings inside the 0.5 °C band change nothing. The first
// reading judges from nothing: one at or below Frost starts the frost alert
// at once.
//
// Readings are expected while the station measures, or waits for the wanted
// port's adapter to come back; not while the user has paused measuring. The
// sensor-lost clock counts only the time readings are expected: a pause
// stops it and a resume goes on from there, so the moments between a port's
// release and its measuring again cost the sensor nothing. An alert that
// holds keeps holding across a pause, since no reading has said otherwise.
// Readings from another sensor or another port than the last ones end frost
// and heat (the change says why) and are judged from nothing again.
//
// Times are milliseconds on a clock that never goes back.

#include <cstdint>
#include <optional>
#include <vector>

#include "settings/alert_settings.h"
#include "state/station_status.h"

namespace thermo {

enum class AlertKind { Frost, Heat, SensorLost };

struct AlertChange {
    AlertKind kind = AlertKind::Frost;
    // True: the alert starts; false: it ends.
    bool started = true;
    // Frost and heat ended because readings now come from another sensor or
    // port (the reading is the new one's).
    bool sensorChanged = false;
    // The reading that started or ended it; none when a sensor is lost.
    std::optional<ShownReading> reading;
    // The port the alert is about ("COMn" number; 0: none).
    std::int32_t port = 0;
    // Sensor lost: how long there has been no reading (at its start, the
    // time counted, which is the limit; at its end, the whole gap on the
    // clock, pauses included).
    std::int64_t withoutReadingMs = 0;

    friend bool operator==(const AlertChange&, const AlertChange&) = default;
};

class Alerts {
  public:
    // The band an alert must leave by to end.
    static constexpr std::int32_t kHysteresis = kAlertUnitsPerDegree / 2;

    explicit Alerts(const AlertSettings& settings);

    const AlertSettings& settings() const { return settings_; }

    // A reading shown at `nowMs`.
    std::vector<AlertChange> reading(const ShownReading& reading, std::int64_t nowMs);
    // A moment without a reading (a cycle that read none, or a look at the
    // clock) at `nowMs`; `port` is the port the station wants.
    std::vector<AlertChange> noReading(std::int64_t nowMs, std::int32_t port);
    // Whether readings are expected from `nowMs` on (see above).
    void setExpecting(bool expecting, std::int64_t nowMs);
    bool expecting() const { return expecting_; }

    // When noReading would report the sensor lost; none while that cannot
    // happen (the alert is off, holds already, or nothing is expected).
    std::optional<std::int64_t> lostDeadline() const;

    bool active(AlertKind kind) const;

  private:
    AlertSettings settings_;
    bool frost_ = false;
    bool heat_ = false;
    bool lost_ = false;
    bool expecting_ = false;
    // Time without a reading while readings were expected, counted up to
    // `countedAt_`.
    std::int64_t quietMs_ = 0;
    std::int64_t countedAt_ = 0;
    std::optional<std::int64_t> firstExpected_;
    std::optional<std::int64_t> lastReadingMs_;
    std::optional<ShownReading> last_;
};

}  // namespace thermo
