/*
 * Drives the measurement cycle from a precise QTimer that starts and stops with the window state's
 * switch.
 */
#include "measure/measurement_timer.h"

namespace thermo {

MeasurementTimer::MeasurementTimer(WindowState& window, MeasurementCycle& cycle, QObject* parent)
    : QObject(parent) {
    timer_.setInterval(kIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, &cycle, &MeasurementCycle::Timer1Timer);
    connect(&window, &WindowState::timer1Switched, this, &MeasurementTimer::follow);
    // The signal tells only of later changes, so the present state is applied once here.
    follow(window.timer1Enabled());
}

void MeasurementTimer::follow(bool enabled) {
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

}  // namespace thermo
