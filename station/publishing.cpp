/*
 * Passes the measurement cycle's and the port objects' signals on to MQTT, the metrics file, the
 * APRS line and the latest reading file. The constructor loads the settings, creates the outputs
 * they ask for and only then connects the signals, so the handlers find each output either ready
 * or null. The handlers share one metrics snapshot, kept in memory and written out whole.
 * printAprsInfo stands apart: it needs no Station and reads back the file that readingShown keeps.
 */
#include "station/publishing.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "publish/aprs_line_file.h"
#include "publish/aprs_weather.h"
#include "publish/latest_reading_file.h"
#include "publish/mqtt_client.h"
#include "state/atomic_file.h"
#include "station/station.h"

namespace thermo {

namespace {

// Separate topics, so that a success with one file does not settle a failure of the other.
const QString kMetricsTopic = QStringLiteral("metrics file");
const QString kLatestTopic = QStringLiteral("latest reading file");

}  // namespace

RefusalReason refusalReasonOf(const QString& reason) {
    struct Word {
        const char* text;
        RefusalReason label;
    };
    static constexpr Word kWords[] = {
        {"CRC", RefusalReason::Crc},
        {"restarted", RefusalReason::Power},
        {"85.0", RefusalReason::PowerOn},
        {"all 0x", RefusalReason::Wiring},
        {"configuration", RefusalReason::Damaged},
        {"outside the sensor's range", RefusalReason::Damaged},
        {"damaged block", RefusalReason::Damaged},
        {"not finished", RefusalReason::Unfinished},
        {"no conversion certain", RefusalReason::Unconverted},
        {"held back", RefusalReason::Unconfirmed},
        {"disagree", RefusalReason::Disagreeing},
    };
    // The first match wins, so the table's order decides: a reason holding both "CRC" and
    // "configuration" counts as Crc. The comparison minds upper and lower case, so a change to the
    // wording of a refusal can move it to Other.
    for (const Word& word : kWords)
        if (reason.contains(QLatin1String(word.text))) return word.label;
    return RefusalReason::Other;
}

Publishing::Publishing(Station& station, QObject* parent)
    : QObject(parent),
      station_(station),
      log_(station.log()),
      settings_(loadPublishSettings(station.options().settings.path, localHostName())) {
    for (const std::string& problem : settings_.problems)
        log_.warning(QString::fromStdString(problem));
    if (settings_.mqtt.enabled()) {
        MqttNames names;
        names.prefix = settings_.mqtt.topic;
        names.discovery = settings_.mqtt.discovery;
        names.software = (QCoreApplication::applicationName() + QLatin1Char(' ') +
                          QCoreApplication::applicationVersion())
                             .trimmed()
                             .toStdString();
        // Five intervals, but at least 120 seconds: an interval of 10 gives 120, one of 60 gives
        // 300. A few late messages thus do not make a reading expire.
        names.expireAfterSeconds = std::max(120, 5 * settings_.mqtt.intervalSeconds);
        mqtt_ = std::make_unique<MqttClient>(settings_.mqtt, names, log_);
        // A client that did not start is dropped, and the null checks in the handlers then skip
        // MQTT for the rest of the run.
        if (!mqtt_->start()) mqtt_.reset();
    }
    if (!settings_.aprsLineFile.empty())
        aprsLine_ = std::make_unique<AprsLineFile>(
            settings_.aprsLineFile, std::chrono::minutes(settings_.aprsMaxAgeMinutes), log_);
    latestPath_ = latestReadingPathForWriting(station.options().settings.path);
    if (!latestPath_)
        log_.info(
            QStringLiteral("no runtime folder (XDG_RUNTIME_DIR): --aprs-info will find no "
                           "reading of this station"));
    // Puts a first snapshot in place before there is a reading; without a metrics file set it does
    // nothing.
    writeMetrics();

    MeasurementCycle& cycle = station.cycle();
    connect(&cycle, &MeasurementCycle::readingAccepted, this, &Publishing::readingShown);
    connect(&cycle, &MeasurementCycle::sensorReadingAccepted, this, &Publishing::sensorShown);
    // A sensor among several that stopped answering its address, the chosen
    // one too (the others still answer the resets, so the bus is not lost).
    connect(&cycle, &MeasurementCycle::sensorGone, this, [this](const RomCode& rom) {
        if (mqtt_) mqtt_->sensorLost(rom);
    });
    connect(&cycle, &MeasurementCycle::sensorReadingMissed, this, &Publishing::sensorMissed);
    connect(&cycle, &MeasurementCycle::readingRefused, this, &Publishing::refused);
    connect(&cycle, &MeasurementCycle::sensorSilent, this, &Publishing::sensorLost);
    // A port opened and a port that came back mean the same to the metrics: the adapter is up.
    connect(&station.ports(), &PortSelection::portOpened, this, [this] { adapter(true); });
    connect(&station.keeper(), &PortKeeper::portBack, this, [this] { adapter(true); });
    // The whole bus goes with the port, so MQTT is told of the loss before the metrics show the
    // adapter down.
    connect(&station.keeper(), &PortKeeper::portVanished, this, [this] {
        sensorLost();
        adapter(false);
    });
}

// latestWritten_ is set only where latestPath_ holds a value, so the path can be read here. A run
// that wrote no reading leaves a file at that path alone.
Publishing::~Publishing() {
    // A stopped station has no fresh reading to give.
    if (latestWritten_) (void)::unlink(latestPath_->c_str());
}

void Publishing::readingShown(const ShownReading& reading) {
    // The chosen sensor's: the APRS beacon and --aprs-info are the weather
    // file's reading.
    if (aprsLine_) aprsLine_->readingShown(reading);
    if (latestPath_) {
        // A failed write leaves latestWritten_ as it was, so a file from an earlier success is
        // still removed at the end.
        if (const Status written = writeLatestReading(*latestPath_, reading); !written.ok()) {
            log_.failure(kLatestTopic, LogPriority::Warning,
                         QStringLiteral("latest reading for --aprs-info not kept: %1")
                             .arg(QString::fromStdString(written.error().describe())));
        } else {
            latestWritten_ = true;
            log_.resolved(kLatestTopic);
        }
    }
}

void Publishing::sensorShown(const ShownReading& reading) {
    const StationStatus status = station_.status();
    const SensorTable& table = station_.window().sensorTable();
    const SensorSetting* setting = table.find(reading.sensor);
    // A sensor missing from the table is published with an empty name.
    const std::string name = setting ? setting->name.toStdString() : std::string();
    // A reading ends the row of misses, so sensorMissed starts again from zero.
    misses_.erase(reading.sensor);
    // Only the sensors on the bus now: one taken off or swapped for another
    // leaves the file.
    std::erase_if(metrics_.sensors, [&](const SensorMetric& m) {
        return m.last.sensor == reading.sensor ||
               std::none_of(status.sensors.begin(), status.sensors.end(),
                            [&](const FoundSensor& f) { return f.rom == m.last.sensor; });
    });
    // Keeps the list sorted by ROM code: B goes between A and C. The sensor's previous entry was
    // erased above, so it is not listed twice.
    const auto at = std::lower_bound(
        metrics_.sensors.begin(), metrics_.sensors.end(), reading.sensor,
        [](const SensorMetric& m, const RomCode& rom) { return m.last.sensor < rom; });
    metrics_.sensors.insert(at, SensorMetric{reading, name});
    metrics_.adapterUp = true;
    metrics_.port = reading.port;
    if (mqtt_) mqtt_->readingShown(reading, name);
    writeMetrics();
}

void Publishing::sensorMissed(const RomCode& sensor) {
    // A sensor among several that gives no reading for this many cycles in a
    // row (an answer of all ones, as a sensor pulled off the wire gives, is
    // one too) is offline, as the cycle's gone would make it. One refused
    // block is no loss; a sensor alone goes offline with the bus.
    constexpr int kMissesForLost = 10;
    // Returns before counting, so misses of a lone sensor do not add up toward a loss once a
    // second one is wired in.
    if (station_.status().sensors.size() < 2) return;
    // Equality reports the loss once, at the tenth miss; the eleventh and later ones are only
    // counted until a reading clears them.
    if (++misses_[sensor] == kMissesForLost && mqtt_) mqtt_->sensorLost(sensor);
}

void Publishing::refused(const QString& reason) {
    // The label's value is the index of its counter. Nothing is written here; the count reaches
    // the file with the next writeMetrics.
    ++metrics_.refused[static_cast<std::size_t>(refusalReasonOf(reason))];
}

void Publishing::sensorLost() {
    // Called without a ROM code, unlike the per-sensor calls: the bus as a whole is silent.
    if (mqtt_) mqtt_->sensorLost();
}

void Publishing::adapter(bool up) {
    // With no current port the last one is kept, so the file still tells which port was lost.
    metrics_.port =
        station_.state().CurrentPort != 0 ? station_.state().CurrentPort : metrics_.port;
    // A new port with the adapter state unchanged is only stored; the next write carries it.
    if (metrics_.adapterUp == up) return;
    metrics_.adapterUp = up;
    writeMetrics();
}

void Publishing::writeMetrics() {
    if (settings_.metricsFile.empty()) return;
    const Status written = writeFileAtomically(settings_.metricsFile, metricsText(metrics_), {});
    if (!written.ok()) {
        // Both texts go into one arg call, so a path that itself contains %2 is not filled in with
        // the reason.
        log_.failure(kMetricsTopic, LogPriority::Error,
                     QStringLiteral("metrics file %1 not written: %2")
                         .arg(QString::fromStdString(settings_.metricsFile),
                              QString::fromStdString(written.error().describe())));
        // The snapshot stays in memory, so the next call tries again with the current figures.
        return;
    }
    if (log_.resolved(kMetricsTopic))
        log_.info(QStringLiteral("metrics file written again: %1")
                      .arg(QString::fromStdString(settings_.metricsFile)));
}

int printAprsInfo(const std::string& settingsPath, std::optional<int> maxAgeMinutes, bool verbose) {
    // value_or takes a finished argument, so the settings are loaded even when an age is given.
    const int maxAge = maxAgeMinutes.value_or(
        loadPublishSettings(settingsPath, localHostName()).aprsMaxAgeMinutes);
    const Result<LatestReading> latest =
        readTrustedLatestReading(latestReadingCandidates(settingsPath));
    if (!latest.ok()) {
        if (verbose) std::fprintf(stderr, "no reading: %s\n", latest.error().describe().c_str());
        return 1;
    }
    // Widened before the multiplication, so a large number of minutes does not overflow an int; 30
    // minutes become 1800 seconds.
    if (!isFresh(latest.value(), static_cast<std::int64_t>(std::time(nullptr)),
                 static_cast<std::int64_t>(maxAge) * 60)) {
        if (verbose) std::fprintf(stderr, "the latest reading is older than %d min\n", maxAge);
        return 1;
    }
    const std::string line = aprsWeatherBody(latest.value().reading) + "\n";
    // The flush is part of the result: output that could not be delivered returns 1, as a missing
    // reading does.
    return std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace thermo
