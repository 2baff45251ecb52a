#pragma once
// The one line `systemctl status` shows under the service's name, kept true
// as the station's state changes:
//   no port open
//   COM1 not available, waiting for it
//   COM1 adapter gone, waiting for it (last 21.4 °C at 09:14)
//   on COM1, looking for the sensor
//   on COM1, measuring
//   on COM1, 21.4 °C at 09:14
//   on COM1, no answer from the sensor (last 21.4 °C at 09:14)
// The temperature is the one the window shows (tenths, truncated), the time
// the local time of that reading.

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "measure/wall_clock.h"

namespace thermo {

class Station;

struct StatusFacts {
    // The port held, 0 for none.
    std::int32_t heldPort = 0;
    // The port the station wants, held or not; 0 for none.
    std::int32_t wantedPort = 0;
    // The held port's device went away and has not come back.
    bool adapterGone = false;
    // Measuring is on (a sensor with a good ROM code answered).
    bool measuring = false;
    // The sensor gave no presence since the last reading.
    bool sensorSilent = false;
    struct Latest {
        std::int16_t rawSixteenths = 0;
        int hour = 0;
        int minute = 0;
    };
    // The last reading shown, on this port or before it went away.
    std::optional<Latest> latest = std::nullopt;
    // `latest` was read since the port was last opened.
    bool latestOnThisOpen = false;
};

QString statusText(const StatusFacts& facts);

// Follows a station and says when its status line changed.
class ServiceStatus final : public QObject {
    Q_OBJECT
  public:
    ServiceStatus(Station& station, WallClock& clock, QObject* parent = nullptr);

    QString text() const { return statusText(facts()); }

  signals:
    // The line is no longer what was last emitted (or, for the first time,
    // what text() returned then).
    void changed(const QString& text);

  private:
    StatusFacts facts() const;
    void update();

    Station& station_;
    WallClock& clock_;
    bool adapterGone_ = false;
    bool sensorSilent_ = false;
    std::optional<StatusFacts::Latest> latest_;
    bool latestOnThisOpen_ = false;
    QString last_;
};

}  // namespace thermo
