#pragma once
// The station's MQTT connection, on Debian's libmosquitto, kept off every
// path the bus, the windows and the files run on.
//
// Threads: the connection runs on a thread of its own that owns the socket
// (connect, name lookup, TLS handshake, the network loop, the reconnect
// backoff). The caller's thread only hands over the latest values:
// libmosquitto is told it is used from several threads
// (mosquitto_threaded_set), so a publish from here only queues the message
// and wakes the network thread through libmosquitto's own socket pair; it
// never writes to the network or waits for it. Reports for the log come back
// to the caller's thread as queued calls.
//
// Behaviour:
//   - <prefix>/status is "online" (retained) once connected, "offline" as
//     the broker's last will and at a clean end;
//   - each sensor on the bus gets its Home Assistant discovery config
//     (retained) when first seen or given a new name, again after every
//     connect and whenever <discovery>/status says "online";
//   - a state message per sensor and shown reading, at most one per sensor
//     and Interval; while
//     disconnected nothing is queued: the latest reading goes out once the
//     connection is back;
//   - a lost connection or a refused one (wrong password, a TLS failure, no
//     broker) is tried again after 1 s, doubling to 60 s; each is logged
//     once per spell with its reason, and the connect that ends it once.
//
// Settings problems found at start (a password file missing or readable by
// every user, a CA file that is not there) turn MQTT off with a log line.

#include <QObject>
#include <memory>
#include <string>

#include "publish/mqtt_payloads.h"
#include "publish/publish_settings.h"
#include "state/event_log.h"
#include "state/result.h"
#include "state/station_status.h"

namespace thermo {

// The password: the password file's first line. Refused when the file is
// missing, no regular file, or readable by every user.
Result<std::string> readPasswordFile(const std::string& path);

class MqttClient final : public QObject {
    Q_OBJECT
  public:
    MqttClient(MqttSettings settings, MqttNames names, EventLog& log, QObject* parent = nullptr);
    // Says "offline" and disconnects, waiting at most about 3 s for that.
    ~MqttClient() override;

    // False (and logged) when the settings cannot work.
    bool start();

    // A reading of one sensor, with the name it has (empty: none given).
    void readingShown(const ShownReading& reading, const std::string& name = {});
    // No sensor answers any more (or the adapter went away).
    void sensorLost();
    // One sensor among several answers no more.
    void sensorLost(const RomCode& rom);

    bool connected() const;

  private:
    struct Connection;
    friend struct Connection;
    void logReport(LogPriority priority, const QString& text, bool failure);

    EventLog& log_;
    // Everything the network thread uses; it keeps its own share, so a
    // thread that outlives this object at the end finds it still there.
    std::shared_ptr<Connection> connection_;
    bool started_ = false;
};

}  // namespace thermo
