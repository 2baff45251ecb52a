#pragma once
// The program's Timer1: a real 200 ms timer that follows the window state's
// Timer1 switch (switching it on starts a full period, switching it off stops
// it) and runs one tick of the measurement cycle each time it fires.

#include <QObject>
#include <QTimer>

#include "measure/measurement_cycle.h"
#include "state/window_state.h"

namespace thermo {

class MeasurementTimer : public QObject {
    Q_OBJECT
  public:
    static constexpr int kIntervalMs = 200;

    MeasurementTimer(WindowState& window, MeasurementCycle& cycle, QObject* parent = nullptr);

    bool isActive() const { return timer_.isActive(); }
    const QTimer& timer() const { return timer_; }

  private:
    void follow(bool enabled);

    QTimer timer_;
};

}  // namespace thermo
