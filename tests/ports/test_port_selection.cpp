#include <gtest/gtest.h>

#include <algorithm>

#include "ports/port_selection.h"
#include "tests/ports/ports_fixture.h"

namespace thermo {
namespace {

using testing::Log;
using testing::PortsFixture;
using testing::runEventLoop;
using Availability = SimulatedPort::Availability;
using Sent = PortsFixture::Sent;

TEST(SelectPort, ZeroOnlyReleasesBroadcastsOnceAndStopsTheCycle) {
    PortsFixture t;
    t.holdPort(1);
    ASSERT_TRUE(t.window.timer1Enabled());
    const QString title = t.window.applicationTitle();

    t.ports.SelectPort(0);

    EXPECT_EQ(t.log, (Log{"CloseCOM", "broadcast", "timer off"}));
    EXPECT_EQ(t.sent, (std::vector<Sent>{{0, 1, true}}));
    EXPECT_FALSE(t.sim.isOpen());
    EXPECT_EQ(t.state.CurrentPort, 0);
    EXPECT_EQ(t.window.checkedPortChoice(), 0);
    EXPECT_FALSE(t.window.startEnabled());
    EXPECT_EQ(t.window.windowCaption(), title);
    EXPECT_TRUE(t.boxes.shown.empty());

    // Its own notice then probes all four ports, the released one included.
    t.log.clear();
    runEventLoop();
    EXPECT_EQ(t.log, (Log{"AccessCOM COM1 free", "AccessCOM COM2 free", "AccessCOM COM3 free",
                          "AccessCOM COM4 free"}));
}

TEST(SelectPort, StepsRunInOrderFromAClickAndFromStartUp) {
    // A click on COM2 while COM1 is measuring: the release is told before
    // the open, the cycle stops before the port opens, the open is told
    // with the choice checked and Start's mark already cleared by the
    // choice's handler, identification starts the cycle in its midst (the
    // CRC verdict comes before its last reads), and measuring is paused
    // after it.
    {
        PortsFixture t;
        t.holdPort(1);
        ASSERT_TRUE(t.window.startChecked());
        t.window.checkPortChoice(2);
        EXPECT_EQ(t.log, (Log{"CloseCOM", "broadcast", "timer off", "OpenCOM COM2", "broadcast",
                              "SetCOMTo", "cursor wait", "traffic", "timer on", "traffic",
                              "cursor normal", "timer off"}));
        // The user's click has already moved the check to COM2.
        EXPECT_EQ(t.sent, (std::vector<Sent>{{0, 2, true}, {2, 2, false}}));
        EXPECT_EQ(t.state.CurrentPort, 2);
        EXPECT_EQ(t.window.checkedPortChoice(), 2);
        EXPECT_TRUE(t.window.startEnabled());
        EXPECT_FALSE(t.window.startChecked());
        EXPECT_EQ(t.window.panelColour(), PanelColour::Yellow);
        EXPECT_EQ(t.window.ecrc(), "OK");
        EXPECT_TRUE(t.boxes.shown.empty());
        EXPECT_FALSE(t.boxes.waitCursor);
    }
    // The saved port at start-up: no pause afterwards, so measuring goes on.
    {
        PortsFixture t;
        t.ports.SelectPort(1);
        EXPECT_EQ(t.log, (Log{"CloseCOM", "broadcast", "OpenCOM COM1", "broadcast", "SetCOMTo",
                              "cursor wait", "traffic", "timer on", "traffic", "cursor normal"}));
        EXPECT_TRUE(t.window.timer1Enabled());
        EXPECT_TRUE(t.window.startChecked());
        EXPECT_EQ(t.window.panelColour(), PanelColour::ButtonFace);
        // The caption named the port until identification cleared it.
        EXPECT_NE(std::find(t.captions.begin(), t.captions.end(), "DS18B20 on COM1"),
                  t.captions.end());
        EXPECT_EQ(t.window.windowCaption(), "DS18B20");
    }
}

TEST(PortChoiceClick, OnTheCheckedChoiceRunsNothing) {
    PortsFixture t;
    t.holdPort(3);
    t.window.checkPortChoice(3);
    EXPECT_TRUE(t.log.empty());
    EXPECT_TRUE(t.window.timer1Enabled());
    EXPECT_TRUE(t.sim.isOpen());
    runEventLoop();
    EXPECT_TRUE(t.log.empty()) << "nothing was broadcast";
}

TEST(PortChoiceReopen, TheCheckedChoiceAskedForAgainOpensItsPortAnew) {
    PortsFixture t;
    t.holdPort(1);
    ASSERT_TRUE(t.window.timer1Enabled());

    // Not the checked one: nothing (a change of choice is the click's).
    t.window.reopenPortChoice(2);
    EXPECT_TRUE(t.log.empty());

    t.window.reopenPortChoice(1);
    ASSERT_GE(t.log.size(), 3U);
    EXPECT_EQ(t.log[0], "CloseCOM");
    EXPECT_NE(std::find(t.log.begin(), t.log.end(), "OpenCOM COM1"), t.log.end());
    EXPECT_EQ(t.state.CurrentPort, 1);
    EXPECT_EQ(t.window.checkedPortChoice(), 1);
    EXPECT_EQ(t.window.ecrc(), QStringLiteral("OK"));
    // As after any choice: Setup's close starts measuring.
    EXPECT_FALSE(t.window.timer1Enabled());
    EXPECT_TRUE(t.boxes.shown.empty());
}

TEST(PortChoiceReopen, AnAdapterGoneMeanwhileSaysSoAndIsWaitedFor) {
    PortsFixture t;
    t.holdPort(1);
    t.adapterPort.unplug("COM1");
    t.window.reopenPortChoice(1);
    ASSERT_EQ(t.boxes.shown.size(), 1U);
    EXPECT_EQ(t.boxes.shown[0].text, QStringLiteral("Port COM1 is not available."));
    EXPECT_TRUE(t.ports.waitingForDevice());
    EXPECT_EQ(t.ports.wantedPort(), 1);
}

TEST(PortChoiceClick, HandlersSelectOnlyAnotherPortAndAlwaysPause) {
    // The handler run straight (as the check in SelectPort runs it): for the
    // held port only the pause.
    {
        PortsFixture t;
        t.holdPort(2);
        t.ports.RadioButton2Click();
        EXPECT_EQ(t.log, (Log{"timer off"}));
        EXPECT_TRUE(t.sim.isOpen());
        EXPECT_FALSE(t.window.startChecked());
    }
    struct Case {
        void (PortSelection::*click)();
        int port;
    };
    for (const Case c :
         {Case{&PortSelection::RadioButton1Click, 1}, Case{&PortSelection::RadioButton2Click, 2},
          Case{&PortSelection::RadioButton3Click, 3}, Case{&PortSelection::RadioButton4Click, 4}}) {
        PortsFixture t;
        t.holdPort(c.port == 1 ? 4 : 1);
        (t.ports.*c.click)();
        EXPECT_EQ(t.state.CurrentPort, c.port);
        EXPECT_EQ(t.sim.openName(), "COM" + std::to_string(c.port));
        EXPECT_EQ(t.window.checkedPortChoice(), c.port);
        EXPECT_FALSE(t.window.timer1Enabled()) << c.port;
        EXPECT_EQ(t.log.back(), "timer off") << c.port;
    }
}

TEST(PortChoiceClick, OnAPortThatFailsToOpenReleasesTheHeldOneAndSaysSo) {
    PortsFixture t;
    t.holdPort(1);
    t.sim.setAvailability("COM2", Availability::Busy);
    // Whatever COM1's choice showed before, the re-probe after the release
    // finds it free.
    t.window.setPortChoiceEnabled(1, false);
    bool enabledWhileShown = false;
    std::int32_t currentWhileShown = -1;
    t.boxes.whileShown = [&] {
        enabledWhileShown = t.window.portChoice(1).enabled;
        currentWhileShown = t.state.CurrentPort;
    };

    t.window.checkPortChoice(2);

    ASSERT_EQ(t.boxes.shown.size(), 1u);
    const testing::ShownBox& box = t.boxes.shown[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, "Port COM2 is not available.");
    EXPECT_FALSE(box.waitCursor);
    // The system's reason comes below the text.
    EXPECT_TRUE(box.detail.contains("open COM2")) << box.detail.toStdString();
    EXPECT_TRUE(box.detail.contains("in use by another program")) << box.detail.toStdString();
    // The notices are handled inside the box's loop, with no port held, so
    // every port is probed, the failed one included.
    EXPECT_EQ(t.log, (Log{"CloseCOM", "broadcast", "timer off", "OpenCOM COM2 failed",
                          "box Port COM2 is not available.", "AccessCOM COM1 free",
                          "AccessCOM COM2 taken", "AccessCOM COM3 free", "AccessCOM COM4 free"}));
    EXPECT_EQ(currentWhileShown, 0);
    EXPECT_TRUE(enabledWhileShown);
    EXPECT_FALSE(t.window.portChoice(2).enabled);

    EXPECT_FALSE(t.sim.isOpen());
    EXPECT_EQ(t.state.CurrentPort, 0);
    EXPECT_EQ(t.window.checkedPortChoice(), 0);
    EXPECT_FALSE(t.window.startEnabled());
    EXPECT_FALSE(t.window.startChecked());
    EXPECT_EQ(t.window.windowCaption(), t.window.applicationTitle());
    // The device fields keep what the earlier port found.
    EXPECT_EQ(t.window.eid(), "28H");
    EXPECT_EQ(t.window.ecrc(), "OK");
}

TEST(SelectPort, NoPresenceKeepsThePortOpenAndClearsTheReadings) {
    PortsFixture t;
    t.holdPort(2);
    t.adapter.faults().noSensor = true;
    std::int32_t currentWhileShown = -1;
    t.boxes.whileShown = [&] { currentWhileShown = t.state.CurrentPort; };

    t.ports.SelectPort(1);

    ASSERT_EQ(t.boxes.shown.size(), 1u);
    EXPECT_EQ(t.boxes.shown[0].caption, "Error");
    EXPECT_EQ(t.boxes.shown[0].text, "Device is not found on COM1.");
    // The next step below it.
    EXPECT_TRUE(t.boxes.shown[0].detail.startsWith("No DS18B20 answered on COM1."))
        << t.boxes.shown[0].detail.toStdString();
    EXPECT_TRUE(t.boxes.shown[0].detail.contains("Interface"));
    EXPECT_FALSE(t.boxes.shown[0].waitCursor);
    // Both notices of this selection reach the box's loop as one, with COM1
    // held, so only the other three are probed.
    EXPECT_EQ(t.log, (Log{"CloseCOM", "broadcast", "timer off", "OpenCOM COM1", "broadcast",
                          "SetCOMTo", "cursor wait", "traffic", "cursor normal",
                          "box Device is not found on COM1.", "AccessCOM COM2 free",
                          "AccessCOM COM3 free", "AccessCOM COM4 free", "cursor normal"}));
    EXPECT_EQ(currentWhileShown, 1);

    EXPECT_TRUE(t.sim.isOpen());
    EXPECT_EQ(t.sim.openName(), "COM1");
    EXPECT_EQ(t.state.CurrentPort, 1);
    EXPECT_EQ(t.window.checkedPortChoice(), 1);
    EXPECT_EQ(t.window.eid(), "");
    EXPECT_EQ(t.window.esnum(), "");
    EXPECT_EQ(t.window.ecrc(), "");
    for (int i : {1, 2, 4}) EXPECT_EQ(t.window.cell(i), "-") << i;
    EXPECT_EQ(t.window.windowCaption(), "DS18B20");
    EXPECT_EQ(t.window.applicationTitle(), "DS18B20");
    EXPECT_FALSE(t.window.startEnabled());
    EXPECT_FALSE(t.window.timer1Enabled());
}

TEST(SelectPort, SavedPortOutsideTheChoicesIsUsedAsItsCharacter) {
    struct Case {
        std::int32_t port;
        const char* name;
        const char* character;
    };
    for (const Case c : {Case{5, "COM5", "5"}, Case{10, "COM:", ":"}}) {
        const QString ch = QString::fromLatin1(c.character);
        // Opens, with a sensor: held like any port, but no choice checked.
        {
            PortsFixture t;
            t.sim.setAvailability(c.name, Availability::Free);
            t.ports.SelectPort(c.port);
            EXPECT_EQ(t.sim.openName(), c.name);
            EXPECT_EQ(t.state.CurrentPort, c.port);
            EXPECT_EQ(t.window.checkedPortChoice(), 0);
            EXPECT_EQ(t.sent, (std::vector<Sent>{{0, 0, false}, {c.port, 0, false}}));
            EXPECT_NE(std::find(t.captions.begin(), t.captions.end(), "DS18B20 on COM" + ch),
                      t.captions.end())
                << c.name;
            EXPECT_TRUE(t.window.timer1Enabled()) << c.name;
            EXPECT_TRUE(t.boxes.shown.empty());
            // Its notices probe all four choices, as none of them is held.
            t.log.clear();
            runEventLoop();
            EXPECT_EQ(t.probes(), 4);
        }
        // Opens, no sensor.
        {
            PortsFixture t;
            t.sim.setAvailability(c.name, Availability::Free);
            t.adapter.faults().noSensor = true;
            t.ports.SelectPort(c.port);
            ASSERT_EQ(t.boxes.shown.size(), 1u);
            EXPECT_EQ(t.boxes.shown[0].text, "Device is not found on COM" + ch + ".");
            EXPECT_EQ(t.state.CurrentPort, c.port);
            EXPECT_EQ(t.window.checkedPortChoice(), 0);
        }
        // Does not open.
        {
            PortsFixture t;
            t.ports.SelectPort(c.port);
            ASSERT_EQ(t.boxes.shown.size(), 1u);
            EXPECT_EQ(t.boxes.shown[0].text, "Port COM" + ch + " is not available.");
            EXPECT_TRUE(t.boxes.shown[0].detail.contains(QString("open ") + c.name));
            EXPECT_EQ(t.state.CurrentPort, 0);
            EXPECT_FALSE(t.sim.isOpen());
        }
    }
}

TEST(SelectPort, TextsCarryTheLowEightBitsOfTheCharacter) {
    struct Case {
        std::int32_t port;
        QString character;
    };
    for (const Case& c : {Case{1, "1"}, Case{9, "9"}, Case{10, ":"}, Case{256 + 2, "2"},
                          Case{-1, "/"}, Case{200, QString(QChar(0xF8))}}) {
        EXPECT_EQ(PortSelection::portNotAvailableText(c.port),
                  "Port COM" + c.character + " is not available.")
            << c.port;
        EXPECT_EQ(PortSelection::deviceNotFoundText(c.port),
                  "Device is not found on COM" + c.character + ".")
            << c.port;
    }
}

TEST(Probe, StartUpProbeEnablesExactlyTheFreePorts) {
    PortsFixture t;
    t.sim.setAvailability("COM2", Availability::Busy);
    t.sim.setAvailability("COM4", Availability::Missing);
    t.window.setPortChoiceEnabled(3, false);
    t.ports.probePorts();
    EXPECT_EQ(t.log, (Log{"AccessCOM COM1 free", "AccessCOM COM2 taken", "AccessCOM COM3 free",
                          "AccessCOM COM4 taken"}));
    const bool expected[] = {true, false, true, false};
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(t.window.portChoice(k).enabled, expected[k - 1]) << k;
}

TEST(AppMessage, ProbesOnlyThePortsNotHeldAndOnlyForTheNotice) {
    PortsFixture t;
    t.holdPort(2);
    t.sim.setAvailability("COM3", Availability::Busy);
    t.window.setPortChoiceEnabled(2, false);  // the held choice keeps its state

    t.ports.AppMessage(t.state.ComChangeMsg + 1);
    t.ports.AppMessage(0);
    EXPECT_TRUE(t.log.empty());

    t.ports.AppMessage(t.state.ComChangeMsg);
    EXPECT_EQ(t.log, (Log{"AccessCOM COM1 free", "AccessCOM COM3 taken", "AccessCOM COM4 free"}));
    EXPECT_FALSE(t.window.portChoice(2).enabled);
    EXPECT_FALSE(t.window.portChoice(3).enabled);
    EXPECT_TRUE(t.sim.isOpen()) << "the probe leaves the held port alone";
}

TEST(AppMessage, UnregisteredCopyIgnoresEverything) {
    PortsFixture t;
    t.state.ComChangeMsg = 0;
    t.ports.AppMessage(0);
    t.ports.AppMessage(ComChangeBus::kMessageId);
    EXPECT_TRUE(t.log.empty());
}

TEST(Notices, ABurstCostsOneProbe) {
    PortsFixture t;
    t.holdPort(1);
    for (int i = 0; i < 50; ++i) t.ports.BroadcastComChange();
    EXPECT_EQ(t.probes(), 0) << "notices wait for the event loop";
    runEventLoop();
    EXPECT_EQ(t.log.back(), "AccessCOM COM4 free");
    EXPECT_EQ(t.probes(), 3);
}

TEST(Notices, ANoticeDuringAProbeCausesAnotherProbe) {
    // Another copy takes COM2 just after this copy's probe looked at it, and
    // its notice arrives while the probe is still running: the change must
    // not be lost to the merging of notices.
    PortsFixture t;
    t.holdPort(1);
    bool done = false;
    t.port.onAccess = [&](const std::string& name) {
        if (name != "COM4" || done) return;
        done = true;
        t.sim.setAvailability("COM2", Availability::Busy);
        t.notices.post();
    };
    t.ports.BroadcastComChange();
    runEventLoop();
    // A third round so soon after two may wait for its turn; it comes.
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return !t.ports.probeLimiter().pending(); }));
    EXPECT_EQ(t.log, (Log{"broadcast", "AccessCOM COM2 free", "AccessCOM COM3 free",
                          "AccessCOM COM4 free", "broadcast", "AccessCOM COM2 taken",
                          "AccessCOM COM3 free", "AccessCOM COM4 free"}));
    EXPECT_FALSE(t.window.portChoice(2).enabled);
}

TEST(ShutDown, ReleasesThePortAndTellsTheOthers) {
    PortsFixture t;
    t.holdPort(3);
    t.ports.releasePortAtShutDown();
    EXPECT_EQ(t.log, (Log{"CloseCOM", "broadcast"}));
    EXPECT_EQ(t.sent, (std::vector<Sent>{{0, 3, true}}));
    EXPECT_FALSE(t.sim.isOpen());
    EXPECT_EQ(t.state.CurrentPort, 0);
}

TEST(ShutDown, WithNoPortOpenStillTellsTheOthers) {
    PortsFixture t;
    t.ports.releasePortAtShutDown();
    EXPECT_EQ(t.log, (Log{"CloseCOM", "broadcast"}));
    EXPECT_EQ(t.state.CurrentPort, 0);
}

TEST(Register, GivesTheSameNonZeroIdentifierEveryTime) {
    PortsFixture t;
    EXPECT_NE(t.state.ComChangeMsg, 0u);
    EXPECT_EQ(t.state.ComChangeMsg, ComChangeBus::kMessageId);
    ComChangeBus other(ComChangeBus::Transport::LocalOnly);
    EXPECT_EQ(other.registerNotice(), t.state.ComChangeMsg);
}

}  // namespace
}  // namespace thermo
