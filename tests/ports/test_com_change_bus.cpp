/*
 * Checks how port-change notices reach the copy that sent them and other copies on the same D-Bus
 * bus. A bus object has to be registered before it hears anything; after that, post() leads to a
 * message signal once the event loop runs. The first tests stay inside the process, the next two
 * use a bus address that cannot be reached, and the last starts a private daemon with two
 * connections.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <functional>

#include "ports/com_change_bus.h"
#include "tests/ports/ports_fixture.h"
#include "tests/ports/private_bus.h"

namespace thermo {
namespace {

using testing::ensureCoreApplication;
using testing::runEventLoop;

// Counts what reaches one copy.
struct Received {
    int messages = 0;
    std::uint32_t lastId = 0;
    explicit Received(ComChangeBus& bus) {
        // The lambda holds this and the connection has no context object, so the counter must stay
        // at its address and outlive the last message of the bus.
        QObject::connect(&bus, &ComChangeBus::message, [this](std::uint32_t id) {
            ++messages;
            lastId = id;
        });
    }
};

TEST(ComChangeBus, OwnNoticeArrivesFromTheEventLoopOnlyOnceRegistered) {
    ensureCoreApplication();
    ComChangeBus bus(ComChangeBus::Transport::LocalOnly);
    Received got(bus);
    bus.post();
    // Running the loop gives a wrongly queued notice the chance to show up before the count is
    // checked.
    runEventLoop();
    EXPECT_EQ(got.messages, 0) << "nothing listens before registration";

    EXPECT_EQ(bus.registerNotice(), ComChangeBus::kMessageId);
    EXPECT_FALSE(bus.onBus());
    bus.post();
    EXPECT_EQ(got.messages, 0) << "not inside post()";
    runEventLoop();
    EXPECT_EQ(got.messages, 1);
    EXPECT_EQ(got.lastId, ComChangeBus::kMessageId);
}

TEST(ComChangeBus, NoticesThatArriveTogetherAreOneDelivery) {
    ensureCoreApplication();
    ComChangeBus bus(ComChangeBus::Transport::LocalOnly);
    bus.registerNotice();
    Received got(bus);
    // The loop does not run between the posts, so all 100 are still waiting together when delivery
    // begins.
    for (int i = 0; i < 100; ++i) bus.post();
    runEventLoop();
    EXPECT_EQ(got.messages, 1);
    // A later notice is a delivery of its own.
    bus.post();
    runEventLoop();
    EXPECT_EQ(got.messages, 2);
}

TEST(ComChangeBus, ANoticeSentWhileOneIsHandledIsDeliveredAgain) {
    ensureCoreApplication();
    ComChangeBus bus(ComChangeBus::Transport::LocalOnly);
    bus.registerNotice();
    int handled = 0;
    // Posting only on the first call keeps this from going on for ever. The second notice must not
    // be merged into the one being handled, or a change made during handling would go unheard.
    QObject::connect(&bus, &ComChangeBus::message, [&] {
        if (++handled == 1) bus.post();
    });
    bus.post();
    runEventLoop();
    EXPECT_EQ(handled, 2);
}

TEST(ComChangeBus, WithoutABusConnectionTheCopyStillHearsItself) {
    ensureCoreApplication();
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/ds18b20-test-bus"), QStringLiteral("nowhere"));
    // Makes sure the premise holds: with a live connection the checks below would not exercise the
    // local fallback.
    ASSERT_FALSE(nowhere.isConnected());
    {
        ComChangeBus bus(nowhere);
        Received got(bus);
        EXPECT_EQ(bus.registerNotice(), ComChangeBus::kMessageId);
        EXPECT_FALSE(bus.onBus());
        bus.post();
        bus.flush();  // returns at once
        runEventLoop();
        EXPECT_EQ(got.messages, 1);
    }
    // Qt keeps connections by name, so the name is released here, after the inner block has
    // destroyed the bus object that used it.
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

TEST(ComChangeBus, SessionBusThatCannotBeReachedFallsBackToThisCopy) {
    // This test program asks for the session bus nowhere else, so the
    // address below is the one the connection is tried on.
    ensureCoreApplication();
    // Has to come before the bus object is made, because Qt sets up its shared session connection
    // once per process. The variable is not restored afterwards.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ds18b20-session-bus");
    ComChangeBus bus(ComChangeBus::Transport::SessionBus);
    Received got(bus);
    bus.registerNotice();
    EXPECT_FALSE(bus.onBus());
    bus.post();
    runEventLoop();
    EXPECT_EQ(got.messages, 1);
}

TEST(ComChangeBus, EveryCopyOnTheBusHearsEveryNoticeItsSenderIncluded) {
    ensureCoreApplication();
    testing::PrivateBus daemon;
    ASSERT_TRUE(daemon.start()) << daemon.error();
    // Names of their own: a connection let go of by an earlier run may still
    // be on its way out.
    static int run = 0;
    // Gives each repetition within one process new names, such as first-1 and then first-2;
    // connecting under a name still in use would hand back the old connection.
    ++run;
    const QString firstName = QStringLiteral("first-%1").arg(run);
    const QString secondName = QStringLiteral("second-%1").arg(run);
    // Two separate connections to one daemon play the part of two running copies.
    const QDBusConnection first = QDBusConnection::connectToBus(daemon.address(), firstName);
    const QDBusConnection second = QDBusConnection::connectToBus(daemon.address(), secondName);
    ASSERT_TRUE(first.isConnected());
    ASSERT_TRUE(second.isConnected());
    {
        ComChangeBus a(first), b(second);
        Received gotA(a), gotB(b);
        a.registerNotice();
        b.registerNotice();
        // Without this check a failed registration would only show as a timeout below, since a
        // copy on its own can still hear itself.
        ASSERT_TRUE(a.onBus());
        ASSERT_TRUE(b.onBus());

        a.post();
        a.flush();
        EXPECT_TRUE(testing::waitUntil([&] { return gotA.messages >= 1 && gotB.messages >= 1; }));
        EXPECT_EQ(gotB.lastId, ComChangeBus::kMessageId);

        // Taken before the second post so that only a new delivery to the first copy counts: if it
        // has heard 1 so far, the wait needs 2.
        const int beforeA = gotA.messages;
        b.post();
        EXPECT_TRUE(
            testing::waitUntil([&] { return gotA.messages > beforeA && gotB.messages >= 2; }));
    }
    QDBusConnection::disconnectFromBus(firstName);
    QDBusConnection::disconnectFromBus(secondName);
}

}  // namespace
}  // namespace thermo
