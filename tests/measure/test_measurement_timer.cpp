#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include "measure/measurement_timer.h"
#include "tests/measure/measure_fixture.h"

namespace thermo {
namespace {

using thermo::testing::CycleBench;

TEST(MeasurementTimer, FollowsTheTimer1Switch) {
    CycleBench t;
    MeasurementTimer timer(t.window, t.cycle);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.timer().interval(), 200);

    t.window.MStart1Click();  // on
    EXPECT_TRUE(timer.isActive());
    t.window.setTimer1Enabled(true);  // already on: nothing changes
    EXPECT_TRUE(timer.isActive());
    t.window.MStart1Click();  // off
    EXPECT_FALSE(timer.isActive());

    t.window.MStart1Click();
    t.window.StopCycle();
    EXPECT_FALSE(timer.isActive());

    // A timer made while Timer1 is on runs from the start.
    t.window.setTimer1Enabled(true);
    MeasurementTimer later(t.window, t.cycle);
    EXPECT_TRUE(later.isActive());
    t.window.PauseMeasuring();
    EXPECT_FALSE(later.isActive());
    EXPECT_FALSE(timer.isActive());
}

TEST(MeasurementTimer, EachTimeoutIsOneTick) {
    CycleBench t;
    MeasurementTimer timer(t.window, t.cycle);
    t.start();
    ASSERT_EQ(t.cycle.TickCount(), 0);

    // Runs the event loop until three ticks have come; the guard only keeps
    // a broken timer from hanging the test.
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (t.cycle.TickCount() >= 3) loop.quit();
    });
    poll.start(10);
    guard.start(30000);
    loop.exec();
    EXPECT_GE(t.cycle.TickCount(), 3);

    t.window.PauseMeasuring();
    const std::int32_t stoppedAt = t.cycle.TickCount();
    QCoreApplication::processEvents();
    EXPECT_EQ(t.cycle.TickCount(), stoppedAt);
}

}  // namespace
}  // namespace thermo
