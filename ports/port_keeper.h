#pragma once
// What keeps an unattended station measuring without anyone at the screen:
//  - the held port's device going away (adapter unplugged, tty hung up) is
//    noticed within a second: the port is released at once, the readings
//    show none, and the port stays the one wanted;
//  - the wanted port is opened again as soon as its device is back (the
//    same path, or the same /dev/serial/by-id name on a new node), the
//    sensor identified and measuring resumed; also for a saved port that
//    was absent at start-up;
//  - while a port is held and no sensor's ROM code has checked,
//    identification is repeated quietly every 5 s, so a start-up glitch or
//    a sensor connected later is found; a code that checks starts measuring
//    (WindowState::setIdentification).
// No box is ever shown from here: boxes are for the choices the user makes.
// The keeper also works while SelectPort's box waits for its OK, so that a
// start-up box on an unattended station does not hold up the measuring.
// While Setup is open the keeper still reconnects, but measuring waits for
// the dialog to close, as after a click on a port choice.
//
// Its port calls and identifications are jobs on the bus worker; what they
// found is acted on when they return, if the ports are still as they were.
//
// Looks happen on a one-second timer and at once when the device watcher
// reports a change; a look is a stat and a lock-file check, never an open,
// until the device is there.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

#include "link/bus_worker.h"
#include "link/one_wire_link.h"
#include "ports/port_selection.h"
#include "state/window_state.h"

namespace thermo {

class PortKeeper final : public QObject {
    Q_OBJECT
  public:
    static constexpr int kLookIntervalMs = 1000;
    static constexpr int kIdentifyRetryMs = 5000;

    // The same record, link and port as `selection` was made with.
    PortKeeper(WindowState& window, ThermometerState& state, OneWireLink& link, SerialPort& port,
               PortSelection& selection, QObject* parent = nullptr);

    // The worker every later port call runs on; it outlives this object.
    void runBusOn(BusWorker& worker) { worker_ = &worker; }

    // Starts looking (after the start-up SelectPort); stop() for good at
    // shut-down, after which nothing here touches the port again.
    void start();
    void stop();
    bool running() const { return running_; }

    // The Setup dialog is on screen: measuring must not start under it.
    void setSetupOpen(bool open) { setupOpen_ = open; }
    bool setupOpen() const { return setupOpen_; }

    // One look now: a vanished device released, a returned one reopened.
    void look();
    // One quiet identification of the held port while no code has checked.
    void retryIdentification();

  signals:
    // The held port's device went away; the port was released.
    void portVanished(int port, const QString& reason);
    // The wanted port was opened again (`name` is "COM1"...).
    void portBack(int port, const QString& name);
    // A quiet identification ran; `verdict` is the one it came to.
    void identificationRetried(int port, bool presence, thermo::RomVerdict verdict);

  private:
    bool mayAct() const;
    // In a continuation: the keeper may go on with what it started for the
    // port `held`; else it lets go.
    bool stillActing(std::int32_t held);
    void holdMeasuringForSetup();

    WindowState& window_;
    ThermometerState& state_;
    OneWireLink& link_;
    SerialPort& port_;
    PortSelection& selection_;
    BusWorker inlineWorker_{BusWorker::Mode::Inline};
    BusWorker* worker_ = &inlineWorker_;
    QTimer lookTimer_;
    QTimer identifyTimer_;
    bool running_ = false;
    bool setupOpen_ = false;
    bool acting_ = false;
};

}  // namespace thermo
