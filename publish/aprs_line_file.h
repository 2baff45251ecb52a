#pragma once
// The one-line file for aprx's "beacon file": the APRS weather body of the
// latest shown reading (publish/aprs_weather.h) and a line end, replaced
// atomically by the weather file's rules whenever it changes, and removed
// once no reading has been shown for the maximum age (and at the end), so
// that a beacon never carries stale weather.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <string>

#include "state/event_log.h"
#include "state/station_status.h"

namespace thermo {

class AprsLineFile final : public QObject {
    Q_OBJECT
  public:
    AprsLineFile(std::string path, std::chrono::milliseconds maxAge, EventLog& log,
                 QObject* parent = nullptr);
    // Removes the file.
    ~AprsLineFile() override;

    void readingShown(const ShownReading& reading);
    const std::string& path() const { return path_; }

  private:
    void expire();

    std::string path_;
    EventLog& log_;
    QTimer stale_;
    std::string written_;
};

}  // namespace thermo
