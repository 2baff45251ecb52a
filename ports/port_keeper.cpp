#include "ports/port_keeper.h"

#include "link/port_names.h"
#include "ports/device_fields.h"

namespace thermo {

PortKeeper::PortKeeper(WindowState& window, ThermometerState& state, OneWireLink& link,
                       SerialPort& port, PortSelection& selection, QObject* parent)
    : QObject(parent),
      window_(window),
      state_(state),
      link_(link),
      port_(port),
      selection_(selection) {
    lookTimer_.setInterval(kLookIntervalMs);
    identifyTimer_.setInterval(kIdentifyRetryMs);
    connect(&lookTimer_, &QTimer::timeout, this, &PortKeeper::look);
    connect(&identifyTimer_, &QTimer::timeout, this, [this] {
        followPortPath();
        retryIdentification();
    });
}

void PortKeeper::start() {
    running_ = true;
    lookTimer_.start();
    identifyTimer_.start();
}

void PortKeeper::stop() {
    running_ = false;
    lookTimer_.stop();
    identifyTimer_.stop();
}

bool PortKeeper::mayAct() const {
    // SelectPort's boxes run the event loop in its midst; and a look must
    // not start inside another one's bus traffic.
    return running_ && !acting_ && !selection_.selecting();
}

void PortKeeper::holdMeasuringForSetup() {
    if (setupOpen_) window_.PauseMeasuring();
}

void PortKeeper::look() {
    if (!mayAct()) return;
    const std::int32_t held = state_.CurrentPort;
    const bool waiting = held == 0 && selection_.waitingForDevice();
    if (held == 0 && !waiting) return;
    const std::int32_t wanted = selection_.wantedPort();
    acting_ = true;
    struct Look {
        bool gone = false;
        bool there = false;
    };
    worker_->post<Look>(
        this,
        [this, held, waiting, wanted] {
            Look found;
            if (held != 0) found.gone = port_.heldDeviceGone();
            // Asked without opening; only a device that is there gets opened.
            if (waiting) found.there = port_.AccessCOM(portName(wanted));
            return found;
        },
        [this, held, waiting, wanted](const Look& found) {
            // Things may have moved on while the job was under way.
            if (!stillActing(held)) return;
            if (held != 0 && found.gone) {
                selection_.releaseVanishedPort();
                acting_ = false;
                emit portVanished(held, QStringLiteral("the device went away"));
                return;
            }
            if (!waiting || !found.there || !selection_.waitingForDevice() ||
                selection_.wantedPort() != wanted) {
                acting_ = false;
                return;
            }
            selection_.reconnect([this, wanted](bool opened) {
                acting_ = false;
                if (!opened) return;
                holdMeasuringForSetup();
                // The next retry comes a full period after this identification.
                identifyTimer_.start();
                emit portBack(wanted, QString::fromStdString(portName(wanted)));
            });
        });
}

bool PortKeeper::stillActing(std::int32_t held) {
    if (running_ && !selection_.selecting() && state_.CurrentPort == held) return true;
    acting_ = false;
    return false;
}

void PortKeeper::followPortPath() {
    if (!mayAct()) return;
    const std::int32_t held = state_.CurrentPort;
    if (held == 0 || !selection_.heldPathChanged()) return;
    acting_ = true;
    // As if the device had gone: released quietly, then opened where the
    // name leads now; the keeper goes on waiting when nothing is there.
    selection_.releaseVanishedPort();
    emit portVanished(held, QStringLiteral("its [Ports] line leads to another device now"));
    selection_.reconnect([this, held](bool opened) {
        acting_ = false;
        if (!opened) return;
        holdMeasuringForSetup();
        identifyTimer_.start();
        emit portBack(held, QString::fromStdString(portName(held)));
    });
}

void PortKeeper::retryIdentification() {
    if (!mayAct()) return;
    const std::int32_t held = state_.CurrentPort;
    // A running cycle owns the bus; a sensor identified needs nothing more.
    if (held == 0 || window_.status().verdict == RomVerdict::CrcOk || window_.timer1Enabled())
        return;
    acting_ = true;
    worker_->post<bool>(
        this, [this] { return port_.heldDeviceGone(); },
        [this, held](bool gone) {
            if (!stillActing(held)) return;
            if (gone) {
                acting_ = false;
                look();
                return;
            }
            identifyIntoWindow(*worker_, link_, window_, this, [this, held](bool presence) {
                holdMeasuringForSetup();
                acting_ = false;
                emit identificationRetried(held, presence, window_.status().verdict);
            });
        });
}

}  // namespace thermo
