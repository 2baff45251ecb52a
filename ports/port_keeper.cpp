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
    connect(&identifyTimer_, &QTimer::timeout, this, &PortKeeper::retryIdentification);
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
    acting_ = true;
    const std::int32_t held = state_.CurrentPort;
    if (held != 0 && port_.heldDeviceGone()) {
        selection_.releaseVanishedPort();
        emit portVanished(held, QStringLiteral("the device went away"));
    } else if (held == 0 && selection_.waitingForDevice()) {
        const std::int32_t wanted = selection_.wantedPort();
        // Asked without opening; only a device that is there gets opened.
        if (port_.AccessCOM(portName(wanted)) && selection_.reconnect()) {
            holdMeasuringForSetup();
            // The next retry comes a full period after this identification.
            identifyTimer_.start();
            emit portBack(wanted, QString::fromStdString(portName(wanted)));
        }
    }
    acting_ = false;
}

void PortKeeper::retryIdentification() {
    if (!mayAct()) return;
    const std::int32_t held = state_.CurrentPort;
    // A running cycle owns the bus; a sensor identified needs nothing more.
    if (held == 0 || window_.status().verdict == RomVerdict::CrcOk || window_.timer1Enabled())
        return;
    if (port_.heldDeviceGone()) {
        look();
        return;
    }
    acting_ = true;
    const bool presence = identifyIntoWindow(link_, window_);
    holdMeasuringForSetup();
    acting_ = false;
    emit identificationRetried(held, presence, window_.status().verdict);
}

}  // namespace thermo
