#pragma once
// The one place where the station's signals reach the publishers
// (publish/): MQTT, the Prometheus text file, the APRS line file and the
// latest reading that --aprs-info prints. MQTT and the metrics file carry
// every sensor on the bus, each under its ROM code and with its name; the
// APRS outputs carry the chosen sensor's, as the weather file does. Each is off until its settings
// name it ([MQTT] Host, [Metrics] File, [APRS] LineFile); the latest reading
// is kept whenever there is a runtime folder. Nothing here waits: the files
// are small atomic replacements on the runtime folder or beside the
// weather file, and MQTT hands its messages to a thread of its own.
//
// Made at the station's start, after its settings are loaded; destroyed at
// its shut-down, which says "offline" to the broker and removes the files a
// stopped station must not leave behind (the APRS line, the latest reading).
//
// printAprsInfo is --aprs-info: it reads the file a running station with the
// same settings file keeps, and prints the APRS weather body when the
// reading is fresh.

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "publish/metrics_file.h"
#include "publish/publish_settings.h"
#include "state/event_log.h"
#include "state/station_status.h"

namespace thermo {

class AprsLineFile;
class MqttClient;
class Station;

// The label a refused block counts under, from the refusal's words.
RefusalReason refusalReasonOf(const QString& reason);

class Publishing final : public QObject {
    Q_OBJECT
  public:
    explicit Publishing(Station& station, QObject* parent = nullptr);
    ~Publishing() override;

    const PublishSettings& settings() const { return settings_; }

  private:
    // The chosen sensor's reading, then each sensor's (the chosen one's too).
    void readingShown(const ShownReading& reading);
    void sensorShown(const ShownReading& reading);
    void sensorMissed(const RomCode& sensor);
    void refused(const QString& reason);
    void sensorLost();
    void adapter(bool up);
    void writeMetrics();

    Station& station_;
    EventLog& log_;
    PublishSettings settings_;
    std::unique_ptr<MqttClient> mqtt_;
    std::unique_ptr<AprsLineFile> aprsLine_;
    std::optional<std::string> latestPath_;
    bool latestWritten_ = false;
    MetricsSnapshot metrics_;
    // Cycles in a row without a reading, for each sensor among several.
    std::map<RomCode, int> misses_;
};

// --aprs-info: the settings file `settingsPath` says which station; prints
// the body and a line end on standard output and returns 0, or prints
// nothing and returns 1 when there is no reading, it is older than
// `maxAgeMinutes` (the settings' [APRS] MaxAge when none), or the file is not
// to be trusted (said on standard error only with `verbose`).
int printAprsInfo(const std::string& settingsPath, std::optional<int> maxAgeMinutes, bool verbose);

}  // namespace thermo
