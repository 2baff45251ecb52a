/*
 * Checks how a port is kept in use without a user: released when its adapter goes, opened again
 * when it is back, and identified again until the sensor gives a good CRC. The tests change the
 * simulated port, adapter or sensor and then call the keeper's steps by hand: look for the port,
 * retryIdentification for the sensor and followPortPath for an edited path. What follows is read
 * from the window, the shared state, the log of port calls and the boxes shown. The last test
 * floods the probing of ports with notices and checks that its rounds stay bounded.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>

#include "ports/port_keeper.h"
#include "tests/ports/ports_fixture.h"

namespace thermo {
namespace {

using testing::Log;
using testing::PortsFixture;
using testing::runEventLoop;
using Availability = SimulatedPort::Availability;

// The keeper works on the objects of the base fixture, which are built before it. It has to be
// started, because a stopped keeper's look does nothing.
struct KeeperFixture : PortsFixture {
    PortKeeper keeper{window, state, link, port, ports};
    KeeperFixture() { keeper.start(); }
};

// Follows one adapter through going, staying away and coming back, all without a box.
TEST(PortKeeper, AVanishedAdapterIsReleasedAtOnceAndOpenedAgainWhenItIsBack) {
    KeeperFixture t;
    t.holdPort(1);
    ASSERT_TRUE(t.window.timer1Enabled());
    QSignalSpy vanished(&t.keeper, &PortKeeper::portVanished);
    QSignalSpy back(&t.keeper, &PortKeeper::portBack);

    t.adapterPort.unplug("COM1");
    t.keeper.look();
    EXPECT_EQ(vanished.count(), 1);
    EXPECT_FALSE(t.sim.isOpen());
    EXPECT_EQ(t.state.CurrentPort, 0);
    // The port in use and the port wanted are two things: the first drops to 0 with the release,
    // while the second stays at 1 and tells later looks what to open.
    EXPECT_EQ(t.ports.wantedPort(), 1);
    EXPECT_EQ(t.window.checkedPortChoice(), 0);
    EXPECT_FALSE(t.window.timer1Enabled());
    EXPECT_EQ(t.window.panelColour(), PanelColour::Yellow);
    EXPECT_EQ(t.window.cellsText(), QStringLiteral("--.-"));
    EXPECT_EQ(t.sent.size(), 1U) << "the other copies are told of the release";
    EXPECT_TRUE(t.boxes.shown.empty());

    // Still gone: a look asks without opening.
    t.log.clear();
    t.keeper.look();
    // The whole log is compared, so a look that tried to open the missing port would fail here.
    EXPECT_EQ(t.log, (Log{"AccessCOM COM1 taken"}));

    t.adapterPort.plugIn("COM1");
    t.adapter.sensor().setTemperature(31.5);
    // One look does it all: it opens the port, identifies the sensor and starts measuring.
    t.keeper.look();
    EXPECT_EQ(back.count(), 1);
    EXPECT_TRUE(t.sim.isOpen());
    EXPECT_EQ(t.state.CurrentPort, 1);
    EXPECT_EQ(t.window.checkedPortChoice(), 1);
    EXPECT_EQ(t.window.ecrc(), QStringLiteral("OK"));
    EXPECT_TRUE(t.window.timer1Enabled()) << "measuring resumes as after a choice";
    EXPECT_TRUE(t.window.startChecked());
    EXPECT_TRUE(t.boxes.shown.empty());
}

// The user's or start-up's own selection may show its box once; the looks that follow stay silent,
// whether the device is still missing or has come.
TEST(PortKeeper, ASavedPortAbsentAtStartIsWaitedForAfterItsOneBox) {
    KeeperFixture t;
    t.sim.setAvailability("COM2", Availability::Missing);
    t.ports.SelectPort(2);
    ASSERT_EQ(t.boxes.shown.size(), 1U);
    EXPECT_EQ(t.ports.wantedPort(), 2);
    EXPECT_TRUE(t.ports.waitingForDevice());

    t.keeper.look();
    EXPECT_FALSE(t.sim.isOpen());
    t.adapterPort.plugIn("COM2");
    t.keeper.look();
    EXPECT_EQ(t.state.CurrentPort, 2);
    EXPECT_TRUE(t.window.timer1Enabled());
    EXPECT_EQ(t.boxes.shown.size(), 1U) << "no box for a device that was merely absent";
}

// A busy port differs from a missing one: it stays the wanted port but is not waited for, so a
// look leaves it closed even after it has become free.
TEST(PortKeeper, APortHeldByAnotherProgramIsKeptButNotTakenOverBehindTheUsersBack) {
    KeeperFixture t;
    t.sim.setAvailability("COM3", Availability::Busy);
    t.ports.SelectPort(3);
    EXPECT_EQ(t.ports.wantedPort(), 3);
    EXPECT_FALSE(t.ports.waitingForDevice());
    t.sim.setAvailability("COM3", Availability::Free);
    t.keeper.look();
    EXPECT_FALSE(t.sim.isOpen());
}

TEST(PortKeeper, IdentificationIsRetriedQuietlyUntilTheCrcIsGood) {
    KeeperFixture t;
    t.adapter.sensor().setCorruptRomCrc(true);
    t.ports.SelectPort(1);
    ASSERT_EQ(t.window.ecrc(), QStringLiteral("FAIL"));
    ASSERT_FALSE(t.window.timer1Enabled());
    // Created after the selection, so that it counts only the keeper's retries and not the first
    // identification.
    QSignalSpy retried(&t.keeper, &PortKeeper::identificationRetried);

    t.keeper.retryIdentification();
    // The retry is reported even though the CRC is still bad; the signal does not mean success.
    EXPECT_EQ(retried.count(), 1);
    EXPECT_FALSE(t.window.timer1Enabled());

    t.adapter.sensor().setCorruptRomCrc(false);
    t.keeper.retryIdentification();
    EXPECT_EQ(t.window.ecrc(), QStringLiteral("OK"));
    EXPECT_TRUE(t.window.timer1Enabled());
    EXPECT_EQ(t.window.panelColour(), PanelColour::ButtonFace);
    EXPECT_TRUE(t.boxes.shown.empty());

    // Measuring: nothing more to retry, and the bus is left to the cycle.
    t.log.clear();
    t.keeper.retryIdentification();
    // An empty log means that no byte went out. A retry while measuring would put its own traffic
    // between that of the cycle.
    EXPECT_TRUE(t.log.empty());
}

// Here the port itself opened and stays open, so it is the retry of the identification, not a look
// for the port, that finds the sensor.
TEST(PortKeeper, ASensorConnectedAfterTheStartIsFound) {
    KeeperFixture t;
    t.adapter.removeSensor();
    t.ports.SelectPort(1);
    ASSERT_EQ(t.boxes.shown.size(), 1U);  // "Device is not found on COM1."
    t.keeper.retryIdentification();
    EXPECT_FALSE(t.window.timer1Enabled());
    t.adapter.returnSensor();
    t.keeper.retryIdentification();
    EXPECT_TRUE(t.window.timer1Enabled());
    EXPECT_EQ(t.boxes.shown.size(), 1U);
}

TEST(PortKeeper, WhileSetupIsOpenTheReturnedPortWaitsForItToCloseBeforeMeasuring) {
    KeeperFixture t;
    t.holdPort(1);
    t.adapterPort.unplug("COM1");
    t.keeper.look();
    // Set while the adapter is still out, so that the look that finds it again already knows of
    // the open dialog. The port is opened and identified as usual; only the start of measuring is
    // held back.
    t.keeper.setSetupOpen(true);
    t.adapterPort.plugIn("COM1");
    t.keeper.look();
    EXPECT_EQ(t.state.CurrentPort, 1);
    EXPECT_EQ(t.window.ecrc(), QStringLiteral("OK"));
    EXPECT_FALSE(t.window.timer1Enabled());
}

// A start-up box nobody is there to close must not hold the station up.
TEST(PortKeeper, WorksWhileSelectPortsBoxWaitsForItsOk) {
    KeeperFixture t;
    t.sim.setAvailability("COM2", Availability::Missing);
    // Runs while SelectPort is still waiting inside its box. The keeper thus opens the port in the
    // middle of that call, and the rest of SelectPort must not undo it once the box is closed.
    t.boxes.whileShown = [&] {
        t.adapterPort.plugIn("COM2");
        t.keeper.look();
    };
    t.ports.SelectPort(2);
    EXPECT_EQ(t.state.CurrentPort, 2);
    EXPECT_TRUE(t.window.timer1Enabled());

    // The sensor answers only once the "not found" box is up: what the
    // keeper found is not cleared after the box.
    KeeperFixture u;
    u.adapter.removeSensor();
    // The same nesting for the second box: here the port is open and the sensor returns, so the
    // fields filled by the retry have to outlive SelectPort's clearing of them.
    u.boxes.whileShown = [&] {
        u.adapter.returnSensor();
        u.keeper.retryIdentification();
    };
    u.ports.SelectPort(1);
    ASSERT_EQ(u.boxes.shown.size(), 1U);
    EXPECT_EQ(u.window.ecrc(), QStringLiteral("OK"));
    EXPECT_TRUE(u.window.timer1Enabled());
}

// The port is still wanted and its device is back, yet a look after the stop must not open it.
TEST(PortKeeper, NothingHappensAfterStop) {
    KeeperFixture t;
    t.sim.setAvailability("COM2", Availability::Missing);
    t.ports.SelectPort(2);
    t.keeper.stop();
    t.adapterPort.plugIn("COM2");
    t.keeper.look();
    EXPECT_FALSE(t.sim.isOpen());
}

TEST(PortKeeper, AfterAReplugTheHeldPortsChoiceIsEnabledAgainWhateverAProbeSawMeanwhile) {
    KeeperFixture t;
    t.holdPort(1);
    t.adapterPort.unplug("COM1");
    t.keeper.look();
    // Another copy's notice while the adapter is out: COM1 is probed too,
    // now that this copy holds nothing, and found missing.
    t.ports.probePorts();
    runEventLoop();
    // Makes sure the choice really was greyed by the probe; otherwise the check after the replug
    // would prove nothing.
    ASSERT_FALSE(t.window.portChoice(1).enabled);

    t.adapterPort.plugIn("COM1");
    t.keeper.look();
    ASSERT_EQ(t.state.CurrentPort, 1);
    EXPECT_EQ(t.window.checkedPortChoice(), 1);
    EXPECT_TRUE(t.window.portChoice(1).enabled) << "checked and greyed, Tab would skip the group";

    // Later rounds leave the held port alone.
    t.ports.requestProbe();
    // The limiter may put the round off, so the loop runs until nothing is pending before the
    // choice is checked.
    testing::runEventLoopUntil([&] { return !t.ports.probeLimiter().pending(); });
    EXPECT_TRUE(t.window.portChoice(1).enabled);
}

struct MappedKeeperFixture : KeeperFixture {
    // What the settings file's [Ports] line for COM1 says now.
    std::string com1Path = "/dev/serial/by-id/usb-first-adapter";
    // The path is looked up through this function and com1Path is read anew at each call, so
    // assigning the string acts as an edit of the settings file. The other ports keep their
    // default paths.
    MappedKeeperFixture() {
        ports.setPortPaths([this](const std::string& name) -> std::optional<std::string> {
            if (name == "COM1") return com1Path;
            return defaultPortPath(name);
        });
    }
};

TEST(PortKeeper, AnEditedPortsLineReopensTheHeldPortWithoutABox) {
    MappedKeeperFixture t;
    t.holdPort(1);
    QSignalSpy vanished(&t.keeper, &PortKeeper::portVanished);
    QSignalSpy back(&t.keeper, &PortKeeper::portBack);

    // Unchanged: nothing is touched.
    t.keeper.followPortPath();
    EXPECT_TRUE(t.log.empty());
    EXPECT_FALSE(t.ports.heldPathChanged());

    t.com1Path = "/dev/serial/by-id/usb-second-adapter";
    // The edit alone moves nothing. It only makes the path now configured differ from the one the
    // port was opened with, and followPortPath then acts on that difference.
    EXPECT_TRUE(t.ports.heldPathChanged());
    t.keeper.followPortPath();
    ASSERT_GE(t.log.size(), 3U);
    // The old device has to be closed before the new one is opened, as both go by the name COM1.
    EXPECT_EQ(t.log[0], "CloseCOM");
    EXPECT_NE(std::find(t.log.begin(), t.log.end(), "OpenCOM COM1"), t.log.end());
    EXPECT_EQ(vanished.count(), 1);
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(t.state.CurrentPort, 1);
    EXPECT_FALSE(t.ports.heldPathChanged()) << "the new path is the one held now";
    EXPECT_TRUE(t.window.timer1Enabled()) << "measuring resumes on the new device";
    EXPECT_TRUE(t.boxes.shown.empty());
}

// When the new path leads nowhere, the old device is given up all the same, and the port is then
// waited for like one whose adapter was pulled out.
TEST(PortKeeper, AnEditedPortsLineToAnAbsentDeviceIsWaitedFor) {
    MappedKeeperFixture t;
    t.holdPort(1);
    t.com1Path = "/dev/serial/by-id/usb-not-plugged-in";
    t.sim.setAvailability("COM1", Availability::Missing);
    t.keeper.followPortPath();
    EXPECT_EQ(t.state.CurrentPort, 0);
    EXPECT_TRUE(t.ports.waitingForDevice());
    EXPECT_EQ(t.ports.wantedPort(), 1);
    EXPECT_TRUE(t.boxes.shown.empty());

    t.adapterPort.plugIn("COM1");
    t.keeper.look();
    EXPECT_EQ(t.state.CurrentPort, 1);
    EXPECT_TRUE(t.window.timer1Enabled());
}

TEST(ProbeLimiter, AFloodOfNoticesCostsAFewRoundsAndTheLastIsAnswered) {
    PortsFixture t;
    t.holdPort(1);
    // Rounds run while the fixture was being set up are not to be counted, so only the difference
    // is compared.
    const long long before = t.ports.probeLimiter().roundsRun();
    QElapsedTimer clock;
    clock.start();
    int notices = 0;
    // For a second and a half, each pass posts 50 notices and lets the event loop handle them, far
    // more than the limiter may answer one by one.
    while (clock.elapsed() < 1500) {
        for (int i = 0; i < 50; ++i, ++notices) t.ports.BroadcastComChange();
        QCoreApplication::processEvents();
    }
    // What changed with the last notice is seen.
    t.sim.setAvailability("COM3", Availability::Busy);
    t.ports.BroadcastComChange();
    ASSERT_TRUE(testing::runEventLoopUntil([&] {
        runEventLoop();
        return !t.ports.probeLimiter().pending();
    }));
    const long long rounds = t.ports.probeLimiter().roundsRun() - before;
    // Two a second, with the seconds begun at either end.
    EXPECT_LE(rounds, 2 * (clock.elapsed() / 1000 + 2)) << notices << " notices";
    EXPECT_GE(rounds, 2);
    EXPECT_FALSE(t.window.portChoice(3).enabled);
    // A search that may match only at position 0 gives 0 when the entry begins with OpenCOM.
    // Probing must ask about a port without opening it.
    for (const std::string& entry : t.log) EXPECT_NE(entry.rfind("OpenCOM", 0), 0U) << entry;
}

}  // namespace
}  // namespace thermo
