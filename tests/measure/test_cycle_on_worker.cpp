// The cycle with its bus traffic on the worker's thread: jobs in order, a
// tick that comes during a job held for it, a pause that drops the job's
// outcome, a write-error box with ticks going on under it, and a shut-down
// in the middle of a job.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <vector>

#include "link/bus_worker.h"
#include "measure/measurement_cycle.h"
#include "tests/measure/gated_port.h"
#include "tests/measure/measure_fixture.h"

namespace thermo::testing {
namespace {

// Runs the event loop until `done` holds; false after 10 s.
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

struct WorkerBench {
    ManualTickClock clock{1000};
    AdapterBus bus{[this] { return clock.GetTickCount(); }};
    SimulatedPort sim{bus, clock};
    GatedPort port{sim};
    ThermometerState state;
    OneWireLink link{port, clock};
    WindowState window{state};
    ScriptedWallClock wall;
    WeatherFile weatherFile{window, wall};
    RecordingBoxes boxes;
    MeasurementCycle cycle{window, state, link, weatherFile, boxes};
    BusWorker worker{BusWorker::Mode::Threaded, &port};

    WorkerBench() {
        if (!sim.OpenCOM("COM1")) std::abort();
        bus.sensor().setTemperature(21.5);
        window.setIntervalValue(1);
        cycle.runBusOn(worker);
        worker.start();
        window.MStart1Click();
    }
    ~WorkerBench() { worker.shutDown(); }

    // One tick; the clock moves only while no job reads it.
    void tick() {
        clock.advance(200);
        cycle.Timer1Timer();
    }
    bool settle() {
        return runUntil([this] { return !cycle.busy(); });
    }
    // Ticks to the end of a cycle, each job awaited.
    bool runCycle() {
        do {
            tick();
            if (!settle()) return false;
        } while (cycle.CyclePhase() != 0);
        return true;
    }
    QString cells() const { return window.cellsText(); }
};

TEST(BusWorker, JobsRunInOrderOnTheirThreadAndContinuationsComeBackInOrder) {
    BusWorker worker(BusWorker::Mode::Threaded);
    worker.start();
    QObject context;
    std::vector<int> jobs, continuations;
    std::atomic<bool> offThread{true};
    QThread* const home = QThread::currentThread();
    for (int i = 0; i < 20; ++i)
        worker.post(
            &context,
            [&, i] {
                if (QThread::currentThread() == home) offThread = false;
                jobs.push_back(i);
            },
            [&, i] {
                EXPECT_EQ(QThread::currentThread(), home);
                continuations.push_back(i);
            });
    EXPECT_EQ(worker.await<int>([] { return 7; }), 7) << "after every job before it";
    ASSERT_TRUE(runUntil([&] { return continuations.size() == 20; }));
    std::vector<int> inOrder(20);
    for (int i = 0; i < 20; ++i) inOrder[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(jobs, inOrder);
    EXPECT_EQ(continuations, inOrder);
    EXPECT_TRUE(offThread);

    // Inline: at once, on the caller's thread, continuation included.
    BusWorker inlineWorker(BusWorker::Mode::Inline);
    int step = 0;
    inlineWorker.post(
        &context, [&] { step = 1; }, [&] { step = step == 1 ? 2 : -1; });
    EXPECT_EQ(step, 2);
}

TEST(BusWorker, ShutDownLetsTheJobUnderWayEndDropsTheRestAndReleasesThePortOnItsThread) {
    ManualTickClock clock{1000};
    AdapterBus bus{[&clock] { return clock.GetTickCount(); }};
    SimulatedPort sim{bus, clock};
    GatedPort port{sim};
    ASSERT_TRUE(sim.OpenCOM("COM1"));
    BusWorker worker(BusWorker::Mode::Threaded, &port);
    worker.start();
    QObject context;
    bool firstDone = false, laterRan = false, laterDone = false;
    port.hold();
    worker.post(
        &context, [&] { port.TxByteCOM(0xF0); }, [&] { firstDone = true; });
    worker.post(
        &context, [&] { laterRan = true; }, [&] { laterDone = true; });
    port.waitUntilHeld();
    QThread* lastOn = nullptr;
    QThread* const home = QThread::currentThread();
    std::thread opener([&] {
        QThread::msleep(50);
        port.release();
    });
    worker.shutDown([&] {
        lastOn = QThread::currentThread();
        port.CloseCOM();
    });
    opener.join();
    EXPECT_TRUE(worker.isShutDown());
    EXPECT_FALSE(laterRan) << "no job after the shut-down";
    ASSERT_NE(lastOn, nullptr);
    EXPECT_NE(lastOn, home);
    EXPECT_FALSE(port.callers().contains(home)) << "the port was used from the caller's thread";
    QCoreApplication::processEvents();
    EXPECT_FALSE(firstDone);
    EXPECT_FALSE(laterDone);
    EXPECT_EQ(worker.await<int>([] { return 3; }), 3) << "inline after the shut-down";
}

TEST(CycleOnWorker, ReadsAsInlineWithNothingOfThePortOnTheWindowsThread) {
    WorkerBench t;
    ASSERT_TRUE(t.runCycle());
    ASSERT_TRUE(t.runCycle());
    EXPECT_EQ(t.cells(), QStringLiteral(" 21.5"));
    EXPECT_FALSE(t.port.callers().contains(QThread::currentThread()));
}

TEST(CycleOnWorker, ATickDuringTheJobIsHeldOnceAndRunsWhenTheJobReturns) {
    WorkerBench t;
    std::vector<int> phasesAtRefusalOrSilence;
    t.port.hold();
    t.tick();  // phase 1: the reset waits at the gate
    t.port.waitUntilHeld();
    EXPECT_TRUE(t.cycle.busy());
    t.cycle.Timer1Timer();
    t.cycle.Timer1Timer();
    t.cycle.Timer1Timer();
    EXPECT_TRUE(t.cycle.tickHeld());
    EXPECT_EQ(t.cycle.CyclePhase(), 1) << "the held tick has not run yet";
    t.port.release();
    ASSERT_TRUE(t.settle());
    EXPECT_FALSE(t.cycle.tickHeld());
    EXPECT_EQ(t.cycle.CyclePhase(), 2) << "one held tick, not three";
    EXPECT_EQ(t.cycle.TickCount(), 2);
    // The cycle goes on from there as usual.
    ASSERT_TRUE(t.runCycle());
    EXPECT_EQ(t.cells(), QStringLiteral(" 21.5"));
}

TEST(CycleOnWorker, APauseDuringTheReadingDropsItsOutcome) {
    WorkerBench t;
    ASSERT_TRUE(t.runCycle());
    ASSERT_EQ(t.cells(), QStringLiteral(" 21.5"));
    t.bus.sensor().setTemperature(22.0);
    int accepted = 0;
    QObject::connect(&t.cycle, &MeasurementCycle::readingAccepted, [&] { ++accepted; });
    for (int i = 0; i < 4; ++i) {
        t.tick();
        ASSERT_TRUE(t.settle());
    }
    ASSERT_EQ(t.cycle.CyclePhase(), 4);
    t.port.hold();
    t.tick();  // the reading step waits at the gate
    t.port.waitUntilHeld();
    t.window.PauseMeasuring();
    t.cycle.Timer1Timer();  // a tick already on its way is not held
    t.port.release();
    ASSERT_TRUE(t.settle());
    QCoreApplication::processEvents();
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(t.cells(), QStringLiteral(" 21.5")) << "the reading read during the pause";
    EXPECT_FALSE(t.cycle.tickHeld());

    // Resumed: a fresh cycle reads the new temperature.
    t.window.ResumeMeasuring();
    EXPECT_EQ(t.cycle.CyclePhase(), 0);
    ASSERT_TRUE(t.runCycle());
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(t.cells(), QStringLiteral(" 22.0"));
}

TEST(CycleOnWorker, AFailedWriteOpensItsBoxAfterTheTickAndTicksGoOnUnderIt) {
    WorkerBench t;
    t.cycle.setCounters(0, 300);  // the file is due
    t.window.setOutputPath(QStringLiteral("/nonexistent-folder/wx.txt"));
    int accepted = 0, failed = 0;
    QObject::connect(&t.cycle, &MeasurementCycle::readingAccepted, [&] { ++accepted; });
    QObject::connect(&t.cycle, &MeasurementCycle::weatherFileFailed, [&] { ++failed; });
    int readingsUnderTheBox = -1, failedAtOpen = -1, acceptedAtOpen = -1;
    bool jobAtOpen = true;
    t.boxes.whileOpen = [&] {
        // After the tick: its failure told, its reading not shown.
        failedAtOpen = failed;
        acceptedAtOpen = accepted;
        jobAtOpen = t.cycle.busy();
        // The box's own loop: the cycle goes on, its readings shown.
        for (int i = 0; i < 3; ++i)
            if (!t.runCycle()) return;
        readingsUnderTheBox = accepted - acceptedAtOpen;
    };
    ASSERT_TRUE(t.runCycle());
    ASSERT_TRUE(runUntil([&] { return !t.boxes.shown.empty(); }));
    EXPECT_EQ(failedAtOpen, 1);
    EXPECT_EQ(acceptedAtOpen, 0) << "the reading that was not written is not shown";
    EXPECT_FALSE(jobAtOpen);
    EXPECT_EQ(readingsUnderTheBox, 3);
    EXPECT_EQ(t.boxes.mostOpenAtOnce, 1);
}

}  // namespace
}  // namespace thermo::testing
