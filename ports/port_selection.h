#pragma once
// Opening the port the user chose and identifying the sensor on it, the four
// port choices' click handlers, and keeping the choices of every running
// copy in step through the "COM_Change" notice.
//
// How the program uses it:
//   ComChangeBus bus;                        // the session bus
//   PortSelection ports(window, state, link, port, boxes, bus);  // installs the click handler
//   ports.registerComChange();               // start: ComChangeMsg, listening
//   ports.probePorts();                      // start: COM1..COM4 enabled or not
//   ports.SelectPort(state.SavedPort);       // start: open the saved port
//   ...
//   ports.releasePortAtShutDown();           // exit: release, tell the others
//
// The port the user chose (or the saved one) stays wanted while it is
// absent: PortKeeper notices its device going and coming back and calls
// releaseVanishedPort / reconnect, which do what SelectPort does without a
// box. Probe rounds on notices are limited to two a second.
//
// Everything here runs on the thread of the event loop; the port's calls and
// the bus traffic run as jobs on the bus worker (inline until runBusOn()
// names one). SelectPort waits for its open and its identification with the
// event loop running (user input held back, the wait cursor on): there, and
// in an error box's nested loop, other work runs in the middle of it: a
// notice re-probes the ports (with CurrentPort 0 after a failed open).
// Probes and the keeper's opens return through continuations.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "link/bus_worker.h"
#include "link/one_wire_link.h"
#include "link/port_names.h"
#include "ports/com_change_bus.h"
#include "ports/probe_limiter.h"
#include "state/message_boxes.h"
#include "state/window_state.h"

namespace thermo {

class PortSelection : public QObject {
    Q_OBJECT
  public:
    static inline const QString kErrorCaption = QStringLiteral("Error");
    // Between a dialog's or a box's title and the copy's tag: "Setup – COM2".
    static inline const QString kTitleSeparator = QStringLiteral(" – ");

    // `state` is the shared record `window` was made with, `port` the one
    // `link` talks on; `boxes` shows the error boxes and the wait cursor,
    // `bus` carries the notice. Installs the port choices' click handler
    // into `window` (removed again on destruction) and hooks AppMessage to
    // the bus.
    PortSelection(WindowState& window, ThermometerState& state, OneWireLink& link, SerialPort& port,
                  MessageBoxes& boxes, ComChangeBus& bus, QObject* parent = nullptr);
    ~PortSelection() override;

    // ComChangeMsg := the notice's identifier; from now on notices sent by
    // any copy reach AppMessage.
    void registerComChange();

    // The worker every later port call runs on; it outlives this object.
    void runBusOn(BusWorker& worker) { worker_ = &worker; }

    // Releases the open port and tells every copy; unless `n` is 0, opens
    // port `n` (not range-checked: a saved 5 is "COM5", 10 is "COM:"),
    // tells every copy again and identifies the sensor on it. Failures are
    // shown in an error box.
    void SelectPort(std::int32_t n);

    // The port choices' click handlers: SelectPort(k) unless port k is held,
    // then PauseMeasuring in any case. A click on the held port's checked
    // choice (WindowState::reopenPortChoice) opens it anew: SelectPort(k),
    // then PauseMeasuring, as a click on another choice does.
    void RadioButton1Click() { portChoiceClick(1); }
    void RadioButton2Click() { portChoiceClick(2); }
    void RadioButton3Click() { portChoiceClick(3); }
    void RadioButton4Click() { portChoiceClick(4); }

    // Tells every copy, this one included, that a port was released or
    // opened; does not wait.
    void BroadcastComChange();

    // What every message of this copy's event loop passes through: the
    // notice re-probes each port other than CurrentPort and enables its
    // choice when the port is free. Other messages pass untouched.
    void AppMessage(std::uint32_t message);

    // Start-up: each of COM1..COM4 in order, its choice enabled when the
    // port is free.
    void probePorts();

    // Shut-down: closes the port, CurrentPort := 0, tells every copy and
    // makes sure the notice has left before the program ends.
    void releasePortAtShutDown();

    // Asks for a probe round of the ports other than CurrentPort, as a
    // notice does; rounds are limited to two a second, the last request
    // always answered.
    void requestProbe();
    const ProbeLimiter& probeLimiter() const { return probeLimiter_; }

    // The port the user chose last (or the saved one from the start), held
    // or not; 0 only when none was chosen. Shut-down saves it.
    std::int32_t wantedPort() const { return wantedPort_; }
    // True while the wanted port is not held because its device is absent
    // (not there at its open, or gone since): it opens again by itself.
    bool waitingForDevice() const { return waitingForDevice_; }
    // Also wait for a port another program holds, and take it once it is
    // free: for a program without windows, where no one can choose the
    // port again.
    void setWaitForBusyPort(bool wait) { waitForBusyPort_ = wait; }
    // True while SelectPort runs, except while its boxes are open.
    bool selecting() const { return selecting_ > 0; }

    // The held port's device went away: the port is released at once and
    // every copy told, the readings cleared and measuring stopped; the port
    // stays wanted. No box.
    void releaseVanishedPort();
    // Opens the wanted port again and identifies the sensor, as SelectPort
    // does but without a box or the wait cursor; `done` is told whether the
    // port opened, after the identification (false also when nothing was
    // tried, or a choice made while the open was on its way holds).
    void reconnect(std::function<void(bool opened)> done = {});

    // Where port names lead (the settings' [Ports] mapping); read at each
    // open, and again by heldPathChanged. Without one the path is not
    // followed.
    void setPortPaths(PortPathResolver resolver) { portPaths_ = std::move(resolver); }
    // The held port's name leads elsewhere now than when it was opened (the
    // user edited its [Ports] line): the device held is not the one wanted.
    bool heldPathChanged() const;

    // The texts of the two error boxes for port `n`.
    static QString portNotAvailableText(std::int32_t n);
    static QString deviceNotFoundText(std::int32_t n);
    // The second line of the latter: where the port leads (`path`, when
    // known) and what to do next.
    static QString deviceNotFoundDetail(std::int32_t n, const std::optional<std::string>& path);

  signals:
    // Port `n` was opened and is held; its sensor is identified next.
    void portOpened(std::int32_t n);

  private:
    void portChoiceClick(int k);
    void portChoiceReopen(int k);
    std::optional<std::string> pathOf(std::int32_t n) const;
    void probeRound();
    // Probes COM1..COM4 but `skipped` on the worker; the choices follow.
    void probe(std::int32_t skipped);
    // SelectPort's steps after a successful open, up to the identification.
    // `path` is where the port's name led as it was opened.
    void takeOpenedPort(std::int32_t n, std::optional<std::string> path);
    struct Opened {
        bool ok = false;
        std::optional<SystemError> error;
    };
    std::function<Opened()> openJob(std::int32_t n);
    void postCloseCOM();

    WindowState& window_;
    ThermometerState& state_;
    OneWireLink& link_;
    SerialPort& port_;
    MessageBoxes& boxes_;
    ComChangeBus& bus_;
    BusWorker inlineWorker_{BusWorker::Mode::Inline};
    BusWorker* worker_ = &inlineWorker_;
    ProbeLimiter probeLimiter_;
    PortPathResolver portPaths_;
    std::optional<std::string> openedPath_;
    std::int32_t wantedPort_ = 0;
    bool waitingForDevice_ = false;
    bool waitForBusyPort_ = false;
    int selecting_ = 0;
};

}  // namespace thermo
