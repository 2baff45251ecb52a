/*
 * Condenses the station's state into one line and announces it when the wording changes. Signals
 * from the ports, the keeper and the cycle update the flags and last reading kept here, while
 * facts() takes the rest from the station on each call. statusText() depends on those facts alone.
 */
#include "station/service_status.h"

#include "link/port_names.h"
#include "state/temperature_text.h"
#include "station/station.h"

namespace thermo {

namespace {

QString portLabel(std::int32_t n) { return QString::fromLatin1(portName(n).c_str()); }

// For example, 343 sixteenths (21.4375 °C) read at 9:14 gives "21.4 °C at 09:14".
QString readingText(const StatusFacts::Latest& latest) {
    return QStringLiteral("%1 at %2:%3")
        .arg(celsiusWithUnit(latest.rawSixteenths))
        .arg(latest.hour, 2, 10, QLatin1Char('0'))
        .arg(latest.minute, 2, 10, QLatin1Char('0'));
}

QString withLast(const QString& text, const StatusFacts& facts) {
    if (!facts.latest) return text;
    return text + QStringLiteral(" (last %1)").arg(readingText(*facts.latest));
}

}  // namespace

// The order of the tests sets the precedence: a held port hides adapterGone, and a silent sensor
// outranks a reading taken since the port was opened.
QString statusText(const StatusFacts& facts) {
    if (facts.heldPort == 0) {
        if (facts.wantedPort == 0) return QStringLiteral("no port open");
        const QString port = portLabel(facts.wantedPort);
        if (facts.adapterGone)
            return withLast(QStringLiteral("%1 adapter gone, waiting for it").arg(port), facts);
        return withLast(QStringLiteral("%1 not available, waiting for it").arg(port), facts);
    }
    const QString on = QStringLiteral("on ") + portLabel(facts.heldPort) + QStringLiteral(", ");
    if (!facts.measuring) return withLast(on + QStringLiteral("looking for the sensor"), facts);
    if (facts.sensorSilent)
        return withLast(on + QStringLiteral("no answer from the sensor"), facts);
    // A reading from before this open falls through to the last line, where it appears only as
    // "last".
    if (facts.latest && facts.latestOnThisOpen) return on + readingText(*facts.latest);
    return withLast(on + QStringLiteral("measuring"), facts);
}

ServiceStatus::ServiceStatus(Station& station, WallClock& clock, QObject* parent)
    : QObject(parent), station_(station), clock_(clock) {
    connect(&station.ports(), &PortSelection::portOpened, this, [this] {
        // What was learnt on the former open no longer holds, but latest_ stays so the line can
        // still show the old reading as "last". The flags change before update(), which words the
        // line from them.
        adapterGone_ = false;
        sensorSilent_ = false;
        latestOnThisOpen_ = false;
        update();
    });
    connect(&station.keeper(), &PortKeeper::portVanished, this, [this] {
        adapterGone_ = true;
        update();
    });
    connect(&station.cycle(), &MeasurementCycle::readingAccepted, this,
            [this](const ShownReading& reading) {
                latest_ = StatusFacts::Latest{reading.rawSixteenths, reading.time.hour,
                                              reading.time.minute};
                latestOnThisOpen_ = true;
                sensorSilent_ = false;
                update();
            });
    connect(&station.cycle(), &MeasurementCycle::sensorSilent, this, [this] {
        sensorSilent_ = true;
        update();
    });
    connect(&station.window(), &WindowState::changed, this, &ServiceStatus::update);
    // Starting from the present line keeps the first update() from announcing text that has not
    // changed.
    last_ = text();
}

StatusFacts ServiceStatus::facts() const {
    StatusFacts facts;
    facts.heldPort = station_.state().CurrentPort;
    facts.wantedPort = station_.ports().wantedPort();
    facts.adapterGone = adapterGone_;
    facts.measuring = station_.window().timer1Enabled();
    facts.sensorSilent = sensorSilent_;
    facts.latest = latest_;
    facts.latestOnThisOpen = latestOnThisOpen_;
    return facts;
}

void ServiceStatus::update() {
    const QString now = text();
    // The window state also changes in ways this line does not show; those end here. last_ is set
    // before the signal goes out, so a slot that leads back here with the same line emits nothing
    // more.
    if (now == last_) return;
    last_ = now;
    emit changed(now);
}

}  // namespace thermo
