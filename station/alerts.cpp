/*
 * Turns shown readings and moments without one into alert starts and ends. reading() first ends a
 * sensor-lost alert, then alerts held for another sensor or port, and last judges the limits, so
 * its changes come in that order. setExpecting() banks the quiet time that noReading() and
 * lostDeadline() count from, and a reading sets it back to zero.
 */
#include "station/alerts.h"

namespace thermo {

namespace {

constexpr std::int64_t kMsPerMinute = 60'000;

bool sameSource(const ShownReading& a, const ShownReading& b) {
    return a.sensor == b.sensor && a.port == b.port;
}

}  // namespace

Alerts::Alerts(const AlertSettings& settings) : settings_(settings) {}

bool Alerts::active(AlertKind kind) const {
    switch (kind) {
        case AlertKind::Frost:
            return frost_;
        case AlertKind::Heat:
            return heat_;
        case AlertKind::SensorLost:
            return lost_;
    }
    return false;
}

std::vector<AlertChange> Alerts::reading(const ShownReading& reading, std::int64_t nowMs) {
    std::vector<AlertChange> changes;
    const auto change = [&](AlertKind kind, bool started) {
        AlertChange c;
        c.kind = kind;
        c.started = started;
        c.reading = reading;
        c.port = reading.port;
        changes.push_back(c);
        // Good only until the next push, which may move the elements, so callers use the pointer
        // at once.
        return &changes.back();
    };
    if (lost_) {
        lost_ = false;
        // The gap runs from the last reading, or from when readings were first expected if none
        // ever came.
        change(AlertKind::SensorLost, false)->withoutReadingMs =
            nowMs - lastReadingMs_.value_or(firstExpected_.value_or(nowMs));
    }
    if (last_ && !sameSource(*last_, reading)) {
        // What held for the old sensor says nothing of the new one.
        for (auto [kind, held] :
             {std::pair{AlertKind::Frost, &frost_}, {AlertKind::Heat, &heat_}}) {
            if (!*held) continue;
            *held = false;
            AlertChange* ended = change(kind, false);
            ended->sensorChanged = true;
            ended->port = last_->port;
        }
    }
    const std::int32_t units = reading.rawSixteenths * kAlertUnitsPerSixteenth;
    if (const auto& frost = settings_.frost) {
        // With Frost at 3 °C the alert starts at 3.0, still holds at 3.5 and ends at 3.5625, the
        // next sixteenth.
        if (!frost_ && units <= *frost) {
            frost_ = true;
            change(AlertKind::Frost, true);
        } else if (frost_ && units > *frost + kHysteresis) {
            frost_ = false;
            change(AlertKind::Frost, false);
        }
    }
    if (const auto& heat = settings_.heat) {
        if (!heat_ && units >= *heat) {
            heat_ = true;
            change(AlertKind::Heat, true);
        } else if (heat_ && units < *heat - kHysteresis) {
            heat_ = false;
            change(AlertKind::Heat, false);
        }
    }
    last_ = reading;
    lastReadingMs_ = nowMs;
    quietMs_ = 0;
    countedAt_ = nowMs;
    return changes;
}

std::vector<AlertChange> Alerts::noReading(std::int64_t nowMs, std::int32_t port) {
    const std::optional<std::int64_t> deadline = lostDeadline();
    if (!deadline || nowMs < *deadline) return {};
    lost_ = true;
    AlertChange change;
    change.kind = AlertKind::SensorLost;
    change.port = port;
    change.withoutReadingMs = quietMs_ + (nowMs - countedAt_);
    return {change};
}

void Alerts::setExpecting(bool expecting, std::int64_t nowMs) {
    // Only time spent expecting is banked; moving countedAt_ on in either case keeps a pause out
    // of the sum.
    if (expecting_) quietMs_ += nowMs - countedAt_;
    countedAt_ = nowMs;
    if (expecting && !firstExpected_) firstExpected_ = nowMs;
    expecting_ = expecting;
}

std::optional<std::int64_t> Alerts::lostDeadline() const {
    if (settings_.sensorLostMinutes == 0 || lost_ || !expecting_) return std::nullopt;
    // With a 5 min limit, 120000 ms banked and countedAt_ at 1000000, the deadline is 1000000 +
    // 300000 - 120000 = 1180000.
    return countedAt_ + settings_.sensorLostMinutes * kMsPerMinute - quietMs_;
}

}  // namespace thermo
