/*
 * Turns signals from the measurement cycle, the port objects and the window's state into lines of
 * the event log. Conditions that last go through failure() under a topic and are ended by
 * resolved() with the same topic, whose result tells a recovery from an ordinary reading. A little
 * state kept between signals (last verdict, sensors read, chosen sensor logged) decides whether an
 * event is news worth an info line or only a debug line. Opening a port resets the part that
 * concerns readings. With two or more sensors on the bus the per-sensor handlers take over from
 * the single-sensor one.
 */
#include "station/station_log.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ports/sensor_search.h"
#include "state/rom_code_text.h"
#include "state/temperature_text.h"
#include "station/logging_boxes.h"
#include "station/reading_line.h"

namespace thermo {

namespace {

// Topics are matched as text: where a resolved() call ends a failure, it must name the topic that
// failure() was given.
const QString kSensorTopic = QStringLiteral("sensor");
const QString kReadingTopic = QStringLiteral("reading");
const QString kRomTopic = QStringLiteral("rom");
const QString kWeatherTopic = QStringLiteral("weather file");
const QString kAdapterTopic = QStringLiteral("adapter");
const QString kPowerTopic = QStringLiteral("sensor power");

// For signals that carry their own port number, which need not be the window's current port that
// portText() names.
QString portLabel(std::int32_t n) { return QString::fromLatin1(portName(n).c_str()); }

// The topic contains the whole message, port included, so the text passed to resolved() must be
// built by the same PortSelection function as the message it ends.
QString boxTopic(const QString& text) { return QStringLiteral("box:") + text; }

}  // namespace

// The log and the window are held by reference and must outlive this object. A verdict already in
// the window is taken as logged, so only a later change of it gives a line.
StationLog::StationLog(EventLog& log, WindowState& window, MeasurementCycle& cycle,
                       PortSelection& ports, PortKeeper& keeper, PortPathResolver portPaths,
                       QObject* parent)
    : QObject(parent),
      log_(log),
      window_(window),
      portPaths_(std::move(portPaths)),
      lastVerdict_(window.status().verdict) {
    connect(&ports, &PortSelection::portOpened, this, &StationLog::portOpened);
    connect(&window, &WindowState::changed, this, &StationLog::windowChanged);
    connect(&cycle, &MeasurementCycle::readingAccepted, this, &StationLog::readingAccepted);
    connect(&cycle, &MeasurementCycle::sensorReadingAccepted, this,
            &StationLog::sensorReadingAccepted);
    connect(&cycle, &MeasurementCycle::sensorReadingMissed, this, &StationLog::sensorReadingMissed);
    connect(&cycle, &MeasurementCycle::readingRefused, this, &StationLog::readingRefused);
    connect(&cycle, &MeasurementCycle::sensorSilent, this, &StationLog::sensorSilent);
    connect(&cycle, &MeasurementCycle::sensorRestarted, this, &StationLog::sensorRestarted);
    // Giving this as the context object makes Qt drop the lambda's connection when the log object
    // is destroyed.
    connect(&cycle, &MeasurementCycle::markerNotKept, this, [this] {
        log_.warning(QStringLiteral("sensor on %1 does not keep what is written to its scratchpad "
                                    "(some clones): a restart cannot be told from a reading, and "
                                    "85.0 °C is shown only next to a reading just before")
                         .arg(portText()));
    });
    connect(&cycle, &MeasurementCycle::conversionWaitGrown, this, [this](std::uint32_t ms) {
        log_.info(QStringLiteral("sensor on %1 converts slowly: now read %2 ms after its "
                                 "conversion starts")
                      .arg(portText())
                      .arg(ms));
    });
    connect(&cycle, &MeasurementCycle::refusalsCounted, this, [this](const QString& counts) {
        log_.info(
            QStringLiteral("readings refused on %1 in the last hour: %2").arg(portText(), counts));
    });
    connect(&cycle, &MeasurementCycle::weatherFileWritten, this, &StationLog::weatherFileWritten);
    connect(&cycle, &MeasurementCycle::weatherFileFailed, this, &StationLog::weatherFileFailed);
    connect(&keeper, &PortKeeper::portVanished, this, &StationLog::portVanished);
    connect(&keeper, &PortKeeper::portBack, this, [this](int port) { portBack(port); });
    connect(&keeper, &PortKeeper::identificationRetried, this, &StationLog::identificationRetried);
    // One of several sensors: by its name and code, or its code alone.
    const auto sensorText = [this](const RomCode& rom) {
        // nameOf() gives the digits themselves for a sensor without a name; comparing the two
        // avoids a line that says the code twice. A named one reads like "Outdoor
        // (2800000000000140)".
        const QString digits = romDigitsText(rom);
        const QString name = window_.sensorTable().nameOf(rom);
        // The two-argument arg() fills both places in one pass, so a name that itself contains %2
        // is left as it is.
        return name == digits ? digits : QStringLiteral("%1 (%2)").arg(name, digits);
    };
    // sensorText is captured by copy because these lambdas run long after the constructor's local
    // is gone; the copy holds only the this pointer.
    connect(&cycle, &MeasurementCycle::sensorGone, this, [this, sensorText](const RomCode& rom) {
        // A plain warning rather than failure(): it opens no topic, so nothing has to resolve it
        // when the sensor returns.
        log_.warning(QStringLiteral("sensor %1 on %2 gone: it no longer answers")
                         .arg(sensorText(rom), portText()));
    });
    // A sensor back is told with its first reading again (sensorReadingAccepted).
    connect(&cycle, &MeasurementCycle::sensorAdded, this, [this, sensorText](const RomCode& rom) {
        log_.info(QStringLiteral("sensor %1 found on %2 while measuring")
                      .arg(sensorText(rom), portText()));
    });
    connect(&cycle, &MeasurementCycle::searchWanted, this, [this] {
        log_.info(QStringLiteral("readings on %1 keep coming back damaged (a second sensor on the "
                                 "line?): searching its bus again")
                      .arg(portText()));
    });
    // The search is looked up once, here. If the window has none at this moment, search results
    // are not logged by this object.
    if (SensorSearch* search = SensorSearch::of(window))
        connect(search, &SensorSearch::searched, this, [this](const RomSearchResult& result) {
            log_.info(searchResultText(result, portText(), window_.sensorTable()));
        });
}

QString StationLog::portText() const {
    const std::int32_t n = window_.thermometer().CurrentPort;
    // Port number 0 stands for no port chosen.
    if (n == 0) return QStringLiteral("no port");
    return QString::fromLatin1(portName(n).c_str());
}

QString StationLog::deviceText(const std::string& path) {
    std::error_code error;
    // The error_code overload reports a path that cannot be resolved instead of throwing; the path
    // is then logged as given.
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    QString text = QString::fromStdString(path);
    if (!error && real != std::filesystem::path(path))
        text += QStringLiteral(" (") + QString::fromStdString(real.string()) + QLatin1Char(')');
    return text;
}

void StationLog::portOpened(std::int32_t n) {
    log_.resolved(boxTopic(PortSelection::portNotAvailableText(n)));
    // Whatever was read before came from another port or another plug-in.
    firstReadingPending_ = true;
    sensorsRead_.clear();
    // An empty resolver and one that finds nothing end the same way, as "(no device path)".
    const std::optional<std::string> path = portPaths_ ? portPaths_(portName(n)) : std::nullopt;
    log_.info(QStringLiteral("port %1 opened: %2")
                  .arg(QString::fromLatin1(portName(n).c_str()),
                       path ? deviceText(*path) : QStringLiteral("(no device path)")));
}

QString StationLog::sensorName(const RomCode& rom) const {
    return window_.sensorTable().nameOf(rom);
}

// Decides which handler logs a reading: with 0 or 1 sensors readingAccepted, from 2 on
// sensorReadingAccepted. Both must ask this same question, or a reading would be logged twice or
// not at all.
bool StationLog::severalSensors() const { return window_.status().sensors.size() > 1; }

// Runs on every window change, so it must stay silent unless the choice is really new. It waits
// until there are two sensors, the code's CRC is right and the chosen code is among those found.
void StationLog::sensorsChanged() {
    const StationStatus status = window_.status();
    if (status.sensors.size() < 2 || status.verdict != RomVerdict::CrcOk) return;
    const bool chosenFound =
        std::any_of(status.sensors.begin(), status.sensors.end(),
                    [&](const FoundSensor& sensor) { return sensor.rom == status.rom; });
    const QString name = sensorName(status.rom);
    // The name is compared as well as the code, so renaming the chosen sensor logs the line again
    // under its new name.
    if (!chosenFound || (status.rom == loggedChosen_ && name == loggedChosenName_)) return;
    loggedChosen_ = status.rom;
    loggedChosenName_ = name;
    log_.info(QStringLiteral("%1 on %2 is shown in the window and written to the weather file")
                  .arg(name, portText()));
}

void StationLog::windowChanged() {
    // Comes before the verdict check, since the choice or its name can change while the verdict
    // stays the same.
    sensorsChanged();
    const RomVerdict verdict = window_.status().verdict;
    if (verdict == lastVerdict_) return;
    // Stored before the return for None, so that going from CrcOk to None and back to CrcOk logs
    // the sensor line a second time.
    lastVerdict_ = verdict;
    if (verdict == RomVerdict::None) return;
    // A verdict means a presence pulse answered on this port.
    log_.resolved(boxTopic(PortSelection::deviceNotFoundText(window_.thermometer().CurrentPort)));
    const QString line = QStringLiteral("sensor on %1: family %2, serial %3, ROM CRC %4")
                             .arg(portText(), window_.eid(), window_.esnum(), verdictText(verdict));
    if (verdict == RomVerdict::CrcOk) {
        log_.resolved(kRomTopic);
        log_.info(line);
    } else {
        log_.failure(kRomTopic, LogPriority::Warning, line + QStringLiteral(": not measuring"));
    }
}

void StationLog::readingAccepted(const ShownReading& reading) {
    // With several sensors each reading is the per-sensor signal's.
    if (severalSensors()) return;
    const QString celsius = celsiusWithUnit(reading.rawSixteenths);
    // The single | is deliberate: || would skip the second call once the first returned true,
    // leaving the refused-reading topic open after a good reading.
    const bool wasLost = log_.resolved(kSensorTopic) | log_.resolved(kReadingTopic);
    // Tested before wasLost, so a reading after a reopened port is told as the first even if it
    // also ends a failure.
    if (firstReadingPending_) {
        firstReadingPending_ = false;
        log_.info(QStringLiteral("first reading on %1: %2").arg(portText(), celsius));
    } else if (wasLost) {
        log_.info(QStringLiteral("sensor on %1 answers again: %2").arg(portText(), celsius));
    } else {
        log_.debug(QStringLiteral("reading %1 (%2 °C from the sensor)")
                       .arg(celsius, celsiusDecimals(reading.rawSixteenths)));
    }
}

void StationLog::sensorReadingAccepted(const ShownReading& reading) {
    if (!severalSensors()) return;
    const QString name = sensorName(reading.sensor);
    const QString celsius = celsiusWithUnit(reading.rawSixteenths);
    // Resolved for the chosen sensor too: it may have missed readings under its own topic before
    // it became the chosen one.
    bool wasLost = log_.resolved(sensorTopic(reading.sensor));
    // The chosen sensor's losses are the whole bus's, as with one sensor.
    if (reading.sensor == window_.status().rom)
        wasLost = (log_.resolved(kSensorTopic) | log_.resolved(kReadingTopic)) || wasLost;
    // insert() reports true only for a code not yet in the set, so each sensor gets one
    // first-reading line per opened port.
    if (sensorsRead_.insert(reading.sensor).second) {
        log_.info(QStringLiteral("first reading from %1 on %2: %3").arg(name, portText(), celsius));
    } else if (wasLost) {
        log_.info(QStringLiteral("%1 on %2 answers again: %3").arg(name, portText(), celsius));
    } else {
        log_.debug(QStringLiteral("reading from %1: %2 (%3 °C from the sensor)")
                       .arg(name, celsius, celsiusDecimals(reading.rawSixteenths)));
    }
}

void StationLog::sensorReadingMissed(const RomCode& sensor, const QString& reason) {
    // The chosen one's misses are told as with one sensor (refused, no
    // answer); another's is its own.
    if (!severalSensors() || sensor == window_.status().rom) return;
    QString line = QStringLiteral("no reading from %1 on %2").arg(sensorName(sensor), portText());
    if (!reason.isEmpty()) line += QStringLiteral(": ") + reason;
    log_.failure(sensorTopic(sensor), LogPriority::Warning, line);
}

QString StationLog::sensorTopic(const RomCode& rom) {
    // Built from the code's digits, not the name, so a sensor renamed while failing is still
    // resolved under the same topic. The digits also keep it apart from the plain "sensor" topic.
    return QStringLiteral("sensor ") + romDigitsText(rom);
}

// Refusals and silences have separate topics, so each is tracked on its own, though one accepted
// reading ends both.
void StationLog::readingRefused(const QString& reason) {
    log_.failure(kReadingTopic, LogPriority::Warning,
                 QStringLiteral("reading refused on %1: %2").arg(portText(), reason));
}

void StationLog::sensorSilent() {
    log_.failure(kSensorTopic, LogPriority::Warning,
                 QStringLiteral("no answer from the sensor on %1").arg(portText()));
}

void StationLog::sensorRestarted() {
    log_.failure(kPowerTopic, LogPriority::Warning, brownOutText(portText()));
}

QString StationLog::brownOutText(const QString& port) {
    return QStringLiteral(
               "sensor on %1 lost power during a conversion: the adapter's supply is too weak; "
               "DTR must stay above 5.1 V, keep the cable short, check the 10 kΩ pull-up")
        .arg(port);
}

void StationLog::weatherFileWritten(const QString& path) {
    // Resolving comes first, so a recovery is an info line even when earlier writes succeeded.
    // Without failures, the first write is info and the second and later ones are debug.
    if (log_.resolved(kWeatherTopic)) {
        log_.info(QStringLiteral("weather file written again after the failure: %1").arg(path));
    } else if (!everWritten_) {
        log_.info(QStringLiteral("weather file written: %1").arg(path));
    } else {
        log_.debug(QStringLiteral("weather file written: %1").arg(path));
    }
    // Not reset by portOpened: the first write is counted once for the life of this object, not
    // once per port.
    everWritten_ = true;
}

void StationLog::weatherFileFailed(const IoError& error) {
    // Logged as an error, while the other failures here are warnings.
    log_.failure(kWeatherTopic, LogPriority::Error,
                 QStringLiteral("weather file %1 not written: %2")
                     .arg(window_.outputPath(),
                          LoggingBoxes::logLine(error.boxText(),
                                                QString::fromStdString(error.cause.describe()))));
}

void StationLog::portVanished(int port, const QString& reason) {
    log_.failure(
        kAdapterTopic, LogPriority::Warning,
        QStringLiteral("adapter on %1 gone (%2); waiting for it").arg(portLabel(port), reason));
}

void StationLog::portBack(int port) {
    // The result is ignored, so the line that the adapter is back appears whether or not a failure
    // was open.
    log_.resolved(kAdapterTopic);
    log_.info(QStringLiteral("adapter on %1 back").arg(portLabel(port)));
}

void StationLog::identificationRetried(int port, bool presence, RomVerdict verdict) {
    // An empty verdict text is written as "none", so the line does not break off after "ROM CRC".
    const QString crc = verdictText(verdict);
    log_.debug(QStringLiteral("identification retried on %1: %2, ROM CRC %3")
                   .arg(portLabel(port),
                        presence ? QStringLiteral("presence") : QStringLiteral("no presence"),
                        crc.isEmpty() ? QStringLiteral("none") : crc));
}

// Nothing here closes the port, so call this after its release, which the last line reports as
// done.
void StationLog::shutDownCompleted() {
    log_.flushRepeats();
    log_.info(QStringLiteral("shut down: port released"));
}

}  // namespace thermo
