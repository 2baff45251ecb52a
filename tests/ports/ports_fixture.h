#pragma once
// Port selection over the in-process simulator, with one log of what the
// logic did in order: the port operations (bus traffic collapsed into one
// "traffic" entry), the notices sent, the timer switching, the boxes and the
// cursor.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "link/one_wire_link.h"
#include "ports/com_change_bus.h"
#include "ports/port_selection.h"
#include "sim/adapter_bus.h"
#include "sim/simulated_port.h"
#include "state/message_boxes.h"
#include "state/window_state.h"
#include "tests/support/forwarding_port.h"

// Readable QStrings in test failures (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace thermo::testing {

using Log = std::vector<std::string>;

// The event loop the notices travel through; one for the whole test program.
inline void ensureCoreApplication() {
    static int argc = 1;
    static char name[] = "test_ports";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// One turn of the event loop and whatever it posts for the next ones.
inline void runEventLoop() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// The event loop until `done` or `timeoutMs` (real time) has passed.
template <typename Done>
bool runEventLoopUntil(Done done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The simulated port with an adapter that can be unplugged while held: its
// name goes missing, nothing answers any more and heldDeviceGone() says so
// until CloseCOM.
class UnpluggablePort final : public ForwardingPort {
  public:
    explicit UnpluggablePort(SimulatedPort& inner) : ForwardingPort(inner), inner_(inner) {}

    void unplug(const std::string& name) {
        inner_.setAvailability(name, SimulatedPort::Availability::Missing);
        if (inner_.isOpen() && inner_.openName() == name) gone_ = true;
    }
    void plugIn(const std::string& name) {
        inner_.setAvailability(name, SimulatedPort::Availability::Free);
    }

    void CloseCOM() override {
        gone_ = false;
        ForwardingPort::CloseCOM();
    }
    void TxByteCOM(std::int32_t value) override {
        if (!gone_) ForwardingPort::TxByteCOM(value);
    }
    void RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount, std::int32_t* received) override {
        if (!gone_) return ForwardingPort::RxDataCOM(buffer, maxCount, received);
        if (received != nullptr) *received = 0;
    }
    bool heldDeviceGone() override { return gone_; }

  private:
    SimulatedPort& inner_;
    bool gone_ = false;
};

// A port that logs the operations it forwards to the simulated one.
class LoggingPort final : public SerialPort {
  public:
    LoggingPort(SerialPort& inner, Log& log) : inner_(inner), log_(log) {}

    // Runs inside every AccessCOM, after the probe was made.
    std::function<void(const std::string& name)> onAccess;

    bool OpenCOM(const std::string& name) override {
        const bool ok = inner_.OpenCOM(name);
        add("OpenCOM " + name + (ok ? "" : " failed"));
        return ok;
    }
    void CloseCOM() override {
        add("CloseCOM");
        inner_.CloseCOM();
    }
    bool AccessCOM(const std::string& name) override {
        const bool ok = inner_.AccessCOM(name);
        add("AccessCOM " + name + (ok ? " free" : " taken"));
        if (onAccess) onAccess(name);
        return ok;
    }
    void SetCOMTo(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                  std::int32_t e) override {
        add("SetCOMTo");
        inner_.SetCOMTo(a, b, c, d, e);
    }
    void SetModCOM(std::int32_t baud, std::int32_t bits, std::int32_t a, std::int32_t b,
                   std::int32_t c, std::int32_t d) override {
        traffic();
        inner_.SetModCOM(baud, bits, a, b, c, d);
    }
    void PurgeCOM() override {
        traffic();
        inner_.PurgeCOM();
    }
    void TxByteCOM(std::int32_t value) override {
        traffic();
        inner_.TxByteCOM(value);
    }
    void RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount, std::int32_t* received) override {
        traffic();
        inner_.RxDataCOM(buffer, maxCount, received);
    }
    void WaitRxCOM(std::int32_t timeoutMs) override {
        traffic();
        inner_.WaitRxCOM(timeoutMs);
    }
    bool heldDeviceGone() override { return inner_.heldDeviceGone(); }
    std::optional<SystemError> lastOpenError() const override { return inner_.lastOpenError(); }

  private:
    void add(std::string entry) { log_.push_back(std::move(entry)); }
    void traffic() {
        if (log_.empty() || log_.back() != "traffic") add("traffic");
    }

    SerialPort& inner_;
    Log& log_;
};

struct ShownBox {
    QString caption;
    QString text;
    QString detail;
    bool waitCursor;  // the cursor while the box was on screen
};

// Records the boxes instead of showing them. While a box is "on screen" the
// event loop runs once, as a modal box's nested loop would run it, and
// `whileShown` (when set) looks at the state from inside.
class RecordingBoxes final : public MessageBoxes {
  public:
    explicit RecordingBoxes(Log& log) : log_(log) {}

    std::vector<ShownBox> shown;
    bool waitCursor = false;
    std::function<void()> whileShown;

    void showError(const QString& caption, const QString& text, const QString& detail) override {
        shown.push_back({caption, text, detail, waitCursor});
        log_.push_back("box " + text.toStdString());
        runEventLoop();
        if (whileShown) whileShown();
    }
    void setWaitCursor(bool wait) override {
        waitCursor = wait;
        log_.push_back(wait ? "cursor wait" : "cursor normal");
    }

  private:
    Log& log_;
};

struct PortsFixture {
    Log log;
    ManualTickClock clock{1000};
    AdapterBus adapter{[this] { return clock.GetTickCount(); }};
    SimulatedPort sim{adapter, clock};
    UnpluggablePort adapterPort{sim};
    LoggingPort port{adapterPort, log};
    ThermometerState state;
    OneWireLink link{port, clock};
    WindowState window{state};
    RecordingBoxes boxes{log};
    ComChangeBus notices{ComChangeBus::Transport::LocalOnly};
    PortSelection ports{window, state, link, port, boxes, notices};
    // What each notice saw when it was sent: CurrentPort, the checked choice
    // and Start's check mark.
    struct Sent {
        std::int32_t currentPort;
        int checked;
        bool startChecked;
        bool operator==(const Sent&) const = default;
        friend void PrintTo(const Sent& s, std::ostream* os) {
            *os << "{current " << s.currentPort << ", checked " << s.checked << ", start "
                << s.startChecked << "}";
        }
    };
    std::vector<Sent> sent;
    // Every caption the window showed, in order.
    std::vector<QString> captions;

    PortsFixture() {
        ensureCoreApplication();
        for (const char* name : {"COM1", "COM2", "COM3", "COM4"})
            sim.setAvailability(name, SimulatedPort::Availability::Free);
        QObject::connect(&notices, &ComChangeBus::sent, [this] {
            log.push_back("broadcast");
            sent.push_back({state.CurrentPort, window.checkedPortChoice(), window.startChecked()});
        });
        QObject::connect(&window, &WindowState::changed, [this] {
            if (captions.empty() || captions.back() != window.windowCaption())
                captions.push_back(window.windowCaption());
        });
        QObject::connect(&window, &WindowState::timer1Switched,
                         [this](bool on) { log.push_back(on ? "timer on" : "timer off"); });
        ports.registerComChange();
    }

    // Start from a held port with the sensor measuring, the log empty.
    void holdPort(int n) {
        ports.SelectPort(n);
        runEventLoop();
        log.clear();
        sent.clear();
        captions.clear();
        boxes.shown.clear();
    }

    int probes() const {
        int n = 0;
        for (const std::string& entry : log) n += entry.rfind("AccessCOM", 0) == 0;
        return n;
    }
};

}  // namespace thermo::testing
