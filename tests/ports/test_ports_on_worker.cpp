// Port selection and the keeper with their port calls on the bus worker's
// thread: SelectPort waits for its open and its identification with the
// event loop going on, in the order the user sees; the keeper's quiet
// retries come back through continuations.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <thread>

#include "link/bus_worker.h"
#include "ports/port_keeper.h"
#include "ports/port_selection.h"
#include "sim/adapter_bus.h"
#include "sim/simulated_port.h"
#include "tests/measure/gated_port.h"
#include "tests/support/recording_boxes.h"

namespace thermo::testing {
namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "test_ports_on_worker";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

template <class Done>
bool runUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

struct PortsOnWorker {
    PortsOnWorker() { ensureApplication(); }
    ManualTickClock clock{1000};
    AdapterBus bus{[this] { return clock.GetTickCount(); }};
    SimulatedPort sim{bus, clock};
    GatedPort port{sim};
    ThermometerState state;
    OneWireLink link{port, clock};
    WindowState window{state};
    RecordingBoxes boxes;
    ComChangeBus notices{ComChangeBus::Transport::LocalOnly};
    PortSelection ports{window, state, link, port, boxes, notices};
    PortKeeper keeper{window, state, link, port, ports};
    BusWorker worker{BusWorker::Mode::Threaded, &port};

    void startWorker() {
        ports.runBusOn(worker);
        keeper.runBusOn(worker);
        worker.start();
    }
    ~PortsOnWorker() {
        keeper.stop();
        worker.shutDown([this] { port.CloseCOM(); });
    }
};

TEST(PortsOnWorker, SelectPortIdentifiesWithTheEventLoopGoingAndTheFieldsBeforeItReturns) {
    PortsOnWorker t;
    t.startWorker();
    t.ports.registerComChange();
    // A timer of the window's thread: it fires while SelectPort waits.
    int firedDuringSelect = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (t.ports.selecting()) ++firedDuringSelect;
    });
    timer.start();
    t.port.hold();
    std::thread opener([&] {
        t.port.waitUntilHeld();
        QThread::msleep(30);
        t.port.release();
    });
    t.ports.SelectPort(1);
    opener.join();
    EXPECT_GT(firedDuringSelect, 0);
    EXPECT_EQ(t.state.CurrentPort, 1);
    EXPECT_EQ(t.window.ecrc(), QStringLiteral("OK"));
    EXPECT_TRUE(t.window.timer1Enabled()) << "\"OK\" started measuring";
    EXPECT_TRUE(t.boxes.shown.empty());
    EXPECT_FALSE(t.port.callers().contains(QThread::currentThread()));
}

TEST(PortsOnWorker, ADeviceNotFoundBoxStillFollowsTheIdentification) {
    PortsOnWorker t;
    t.startWorker();
    t.bus.faults().noSensor = true;
    t.ports.SelectPort(1);
    ASSERT_EQ(t.boxes.shown.size(), 1u);
    EXPECT_EQ(t.boxes.shown[0].text, PortSelection::deviceNotFoundText(1));
    EXPECT_FALSE(t.boxes.waitCursor);

    // The keeper's quiet retry finds the sensor once it is there.
    t.bus.faults().noSensor = false;
    int retried = 0;
    QObject::connect(&t.keeper, &PortKeeper::identificationRetried, [&] { ++retried; });
    t.keeper.start();
    t.keeper.retryIdentification();
    ASSERT_TRUE(runUntil([&] { return retried == 1; }));
    EXPECT_EQ(t.window.ecrc(), QStringLiteral("OK"));
    EXPECT_TRUE(t.window.timer1Enabled());
}

}  // namespace
}  // namespace thermo::testing
