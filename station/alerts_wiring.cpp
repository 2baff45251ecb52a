/*
 * Joins the alert rules to the running station. Signals from the measurement cycle and the window
 * state come in through connectAlerts() and go to the rules with a time from nowMs(); each change
 * that results is logged and, if a notifier is set, shown as a notice. Readings also feed today's
 * range, which is filled from the log once. Two single-shot timers cover the times when no signal
 * comes: one looks for a lost sensor, the other for the end of the day. Whatever moves the lost
 * deadline must arm its timer again.
 */
#include "station/alerts_wiring.h"

#include <QCoreApplication>
#include <algorithm>

#include "history/history_log.h"
#include "history/log_reader.h"
#include "link/ds18b20.h"
#include "link/port_names.h"
#include "ports/device_fields.h"
#include "state/temperature_text.h"

namespace thermo {

namespace {

// Rows from this far back are read for today, whatever the clocks did at
// midnight; the rows' own dates decide.
constexpr std::int64_t kSeedSpanSeconds = 26 * 60 * 60;
// The longest wait between two looks at the sensor-lost clock.
constexpr std::int64_t kLookMs = 1000;
// The longest wait between two looks at the day of today's range.
constexpr std::int64_t kDayLookMs = 15 * 60 * 1000;

QString portText(std::int32_t port) {
    return port == 0 ? QStringLiteral("no port") : QString::fromStdString(portName(port));
}

QString thresholdText(std::int32_t units) {
    return QString::fromStdString(alertCelsiusText(units)) + QStringLiteral(" °C");
}

// The notices are in the desktop's language, as its windows are.
QString translated(const char* text) { return QCoreApplication::translate("Alerts", text); }

struct Words {
    LogPriority priority = LogPriority::Info;
    QString line;
    Notice notice;
};

// Expects the settings the change was judged by, since the limits in the text are taken from them.
// A start is a warning and urgent, an end is neither. The start and end of one kind carry the same
// notice key.
Words wordsOf(const AlertChange& change, const AlertSettings& settings) {
    const QString port = portText(change.port);
    const QString reading =
        change.reading ? alertReadingText(change.reading->rawSixteenths) : QString();
    const QString gap = EventLog::durationText(change.withoutReadingMs);
    Words w;
    w.priority = change.started ? LogPriority::Warning : LogPriority::Info;
    w.notice.urgent = change.started;
    const bool frost = change.kind == AlertKind::Frost;
    switch (change.kind) {
        case AlertKind::Frost:
        case AlertKind::Heat: {
            const QString name = frost ? QStringLiteral("frost") : QStringLiteral("heat");
            w.notice.key = name;
            if (change.sensorChanged) {
                // change.port is the port the alert was held on, the reading's port the new one.
                // With another sensor on the same port both texts name that port.
                const QString now = change.reading && change.reading->port != change.port
                                        ? portText(change.reading->port)
                                        : port;
                w.line = QStringLiteral("%1 alert on %2 ended: another sensor is read now, on %3")
                             .arg(name, port, now);
                w.notice.summary =
                    frost ? translated(QT_TRANSLATE_NOOP("Alerts", "Frost alert ended"))
                          : translated(QT_TRANSLATE_NOOP("Alerts", "Heat alert ended"));
                w.notice.body =
                    translated(QT_TRANSLATE_NOOP("Alerts", "%1: another sensor is read now"))
                        .arg(port);
                break;
            }
            const std::int32_t threshold =
                frost ? settings.frost.value_or(0) : settings.heat.value_or(0);
            if (change.started) {
                const QString limit = thresholdText(threshold);
                w.line = QStringLiteral("%1 alert on %2: %3, at or %4 %5")
                             .arg(name, port, reading,
                                  frost ? QStringLiteral("below") : QStringLiteral("above"), limit);
                w.notice.summary = (frost ? translated(QT_TRANSLATE_NOOP("Alerts", "Frost: %1"))
                                          : translated(QT_TRANSLATE_NOOP("Alerts", "Heat: %1")))
                                       .arg(reading);
                w.notice.body =
                    (frost ? translated(QT_TRANSLATE_NOOP("Alerts", "%1: at or below %2"))
                           : translated(QT_TRANSLATE_NOOP("Alerts", "%1: at or above %2")))
                        .arg(port, limit);
            } else {
                // The end is told with the limit that was crossed, not the one that started the
                // alert: with Frost at 3 °C the text says above 3.5 °C.
                const QString limit = thresholdText(frost ? threshold + Alerts::kHysteresis
                                                          : threshold - Alerts::kHysteresis);
                w.line = QStringLiteral("%1 alert on %2 over: %3, %4 %5")
                             .arg(name, port, reading,
                                  frost ? QStringLiteral("above") : QStringLiteral("below"), limit);
                w.notice.summary =
                    (frost ? translated(QT_TRANSLATE_NOOP("Alerts", "Frost over: %1"))
                           : translated(QT_TRANSLATE_NOOP("Alerts", "Heat over: %1")))
                        .arg(reading);
                w.notice.body =
                    (frost ? translated(QT_TRANSLATE_NOOP("Alerts", "%1: above %2 again"))
                           : translated(QT_TRANSLATE_NOOP("Alerts", "%1: below %2 again")))
                        .arg(port, limit);
            }
            break;
        }
        case AlertKind::SensorLost:
            w.notice.key = QStringLiteral("lost");
            if (change.started) {
                w.line = QStringLiteral("sensor on %1 lost: no reading for %2").arg(port, gap);
                w.notice.summary = translated(QT_TRANSLATE_NOOP("Alerts", "Sensor lost"));
                w.notice.body =
                    translated(QT_TRANSLATE_NOOP("Alerts", "%1: no reading for %2")).arg(port, gap);
            } else {
                w.line = QStringLiteral("sensor on %1 back after %2: %3").arg(port, gap, reading);
                w.notice.summary =
                    translated(QT_TRANSLATE_NOOP("Alerts", "Sensor back: %1")).arg(reading);
                w.notice.body =
                    translated(QT_TRANSLATE_NOOP("Alerts", "%1: reading again after %2"))
                        .arg(port, gap);
            }
            break;
    }
    return w;
}

}  // namespace

QString alertReadingText(std::int16_t rawSixteenths) { return celsiusWithUnit(rawSixteenths); }

StationAlerts::StationAlerts(EventLog& log, TickClock& tickClock, WallClock& wallClock,
                             QObject* parent)
    : QObject(parent),
      log_(log),
      tickClock_(tickClock),
      wallClock_(wallClock),
      lastTick_(tickClock.GetTickCount()) {
    // Single shot: each look decides through armLostTimer() whether another is due. A look before
    // the deadline reports nothing.
    lostTimer_.setSingleShot(true);
    connect(&lostTimer_, &QTimer::timeout, this, [this] { noReading(port_); });
    dayTimer_.setSingleShot(true);
    connect(&dayTimer_, &QTimer::timeout, this, &StationAlerts::lookAtDay);
}

StationAlerts::~StationAlerts() = default;

// Reads the alert settings, logs the problems found in them and starts the rules anew. logFolder
// is where the first reading looks for today's rows; an empty one skips that.
void StationAlerts::load(const std::string& settingsPath, std::string logFolder) {
    logFolder_ = std::move(logFolder);
    const AlertSettingsRead read = readAlertSettings(settingsPath);
    for (const std::string& problem : read.problems) log_.warning(QString::fromStdString(problem));
    const AlertSettings& s = read.settings;
    const bool expecting = alerts_.expecting();
    // The new rules hold no alert and no banked quiet time. Only whether readings are expected is
    // carried over, so the lost clock starts again from zero.
    alerts_ = Alerts(s);
    alerts_.setExpecting(expecting, nowMs());
    // With frost and heat off and the default lost limit, nothing is logged.
    if (s.frost || s.heat || s.sensorLostMinutes != AlertSettings::kDefaultSensorLostMinutes) {
        const auto onOff = [](const std::optional<std::int32_t>& t, const char* at) {
            return t ? QStringLiteral("at or %1 %2").arg(QLatin1String(at), thresholdText(*t))
                     : QStringLiteral("off");
        };
        log_.info(QStringLiteral("alerts: frost %1, heat %2, sensor lost %3")
                      .arg(onOff(s.frost, "below"), onOff(s.heat, "above"),
                           s.sensorLostMinutes == 0
                               ? QStringLiteral("off")
                               : QStringLiteral("after %1 min").arg(s.sensorLostMinutes)));
    }
    armLostTimer();
}

// notifier_ is a plain pointer to what desktop_ owns, so the two are set together.
void StationAlerts::notifyDesktop() {
    desktop_ = std::make_unique<DesktopNotifier>(log_);
    notifier_ = desktop_.get();
}

// Builds a clock that never goes back from a 32-bit tick count that wraps. The unsigned difference
// stays right across the wrap: from 4294967290 to 10 it is 16. Calls must come less than 2^32 ms
// (about 49 days) apart, or a whole wrap is lost.
std::int64_t StationAlerts::nowMs() {
    const std::uint32_t tick = tickClock_.GetTickCount();
    elapsedMs_ += static_cast<std::uint32_t>(tick - lastTick_);
    lastTick_ = tick;
    return elapsedMs_;
}

void StationAlerts::reading(const ShownReading& reading) {
    port_ = reading.port;
    for (const AlertChange& change : alerts_.reading(reading, nowMs())) report(change);
    // Stays true for the first reading, since seed() does not say whether the range changed.
    bool changed = true;
    if (!seeded_) {
        // Once, at the first reading of a run: what the log holds of today
        // from the runs before. One month file at most, read once.
        seeded_ = true;
        std::vector<MinuteRow> rows;
        if (!logFolder_.empty()) {
            const std::int64_t now = momentOf(reading.time).utcSeconds;
            rows = readSpan(logFolder_, now - kSeedSpanSeconds, now + 60);
        }
        today_.seed(rows, reading, serialNumberText(reading.sensor).toStdString());
    } else {
        changed = today_.take(reading);
    }
    if (changed) emit todayChanged();
    armLostTimer();
    armDayTimer();
}

// Called for a silent or refused cycle and by the lost timer. Port 0 keeps the last known port, so
// the message can still name one.
void StationAlerts::noReading(std::int32_t port) {
    if (port != 0) port_ = port;
    for (const AlertChange& change : alerts_.noReading(nowMs(), port_)) report(change);
    armLostTimer();
}

void StationAlerts::setExpecting(bool expecting, std::int32_t port) {
    if (port != 0) port_ = port;
    // The window state signals many changes that do not touch this, so a repeat stops here and
    // leaves the clock and the timer alone.
    if (expecting == alerts_.expecting()) return;
    alerts_.setExpecting(expecting, nowMs());
    armLostTimer();
}

// Asks the wall clock each time, so yesterday's range is gone at midnight even before the day
// timer fires.
std::optional<DayRange> StationAlerts::today() const { return today_.on(wallClock_.now()); }

// Once the loss is reported there is no deadline, so the looks stop.
void StationAlerts::armLostTimer() {
    const std::optional<std::int64_t> deadline = alerts_.lostDeadline();
    if (!deadline) {
        lostTimer_.stop();
        return;
    }
    // Looked at again at least once a second, on the station's own clock,
    // however the timer's clock runs beside it; just after the deadline so
    // the look finds it passed.
    const std::int64_t wait = std::clamp<std::int64_t>(*deadline - nowMs() + 1, 0, kLookMs);
    lostTimer_.start(static_cast<int>(wait));
}

// Starting a running timer restarts it, so each reading sets the next look afresh.
void StationAlerts::armDayTimer() {
    const CivilTime now = wallClock_.now();
    const std::int64_t intoDay = now.hour * 3600 + now.minute * 60 + now.second;
    // Just past midnight, so the look finds the new day.
    const std::int64_t toMidnight = (24 * 3600 - intoDay) * 1000 + 500;
    // At 23:50:00 intoDay is 85800, so the wait is 600500 ms and the look comes half a second into
    // the new day. At noon the cap of 900000 ms applies, so a wall clock set meanwhile is noticed
    // within about 15 minutes.
    dayTimer_.start(static_cast<int>(std::clamp<std::int64_t>(toMidnight, 0, kDayLookMs)));
}

// When the day has passed, the change is told once and the timer is not armed again; the next
// reading arms it.
void StationAlerts::lookAtDay() {
    if (today_.on(wallClock_.now()) || !today_.any()) {
        armDayTimer();
        return;
    }
    // Yesterday's range is gone; the next reading starts today's.
    emit todayChanged();
}

void StationAlerts::report(const AlertChange& change) {
    const Words words = wordsOf(change, alerts_.settings());
    log_.write(words.priority, words.line);
    if (notifier_) notifier_->notify(words.notice);
}

// alerts is the context of every connection, so they end with it. The lambdas hold references, so
// ports must outlive the connections.
void connectAlerts(StationAlerts& alerts, MeasurementCycle& cycle, WindowState& window,
                   PortSelection& ports) {
    QObject::connect(&cycle, &MeasurementCycle::readingAccepted, &alerts,
                     [&alerts](const ShownReading& reading) { alerts.reading(reading); });
    // A silent sensor and a refused reading count alike as a moment without a reading; neither
    // sets the lost clock back.
    const auto none = [&alerts, &ports] { alerts.noReading(ports.wantedPort()); };
    QObject::connect(&cycle, &MeasurementCycle::sensorSilent, &alerts, none);
    QObject::connect(&cycle, &MeasurementCycle::readingRefused, &alerts, none);
    QObject::connect(&window, &WindowState::changed, &alerts, [&alerts, &window, &ports] {
        const StationStatus status = window.status();
        // A port held whose sensor is not identified is retried by the
        // keeper: the station is still trying to measure.
        const bool expecting = status.measuring || ports.waitingForDevice() ||
                               (status.heldPort != 0 && status.verdict != RomVerdict::CrcOk);
        // When the user pauses with an identified sensor on a held port and no device is awaited,
        // all three terms are false and the lost clock stops.
        alerts.setExpecting(expecting, ports.wantedPort());
    });
}

}  // namespace thermo
