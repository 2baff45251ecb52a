// The alerts as a running station gives them: the notifications through a
// real D-Bus round trip to a stand-in notification server on the test's own
// session bus, and the station's log lines over the simulated sensor.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <algorithm>

#include "ports/com_change_bus.h"
#include "state/event_log.h"
#include "station/desktop_notifier.h"
#include "station/station.h"
#include "tests/history/log_fixture.h"
#include "tests/ports/private_bus.h"
#include "tests/support/files.h"
#include "tests/support/recording_boxes.h"

namespace thermo::testing {

// A notification server as a desktop runs one: it records every Notify and
// answers with a new id, or the id it was asked to replace.
class StandInServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // The fields follow the order of Notify's parameters without the actions, because Notify fills
    // them by position. Moving one here means moving it there too.
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
    };
    std::vector<Call> calls;

  public slots:
    // Qt derives the D-Bus signature from these parameter types, so they must stay as the
    // notification interface has them. With another type a client's call would no longer find this
    // slot. The actions stay in the list, though unused, for the same reason.
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& hints, int timeout) {
        calls.push_back({appName, replacesId, icon, summary, body, hints, timeout});
        // A replaced bubble keeps its id and does not use up a new one: after 41 and 42, replacing
        // 41 answers 41 again.
        return replacesId != 0 ? replacesId : ++lastId_;
    }

  private:
    // The first new id is 41. Ids must not be 0, since 0 in replacesId means that nothing is
    // replaced.
    uint lastId_ = 40;
};

namespace {

// Keeps the log lines of a test. The log's callback holds the address of this object, so it must
// not be copied or moved while the log is in use.
struct Lines {
    std::vector<std::string> all;
    EventLog log{[this](const std::string& line) { all.push_back(line); },
                 [] { return std::int64_t{0}; }};
    // Counts the lines that contain the text, not its occurrences, so a line holding it twice
    // counts once.
    long count(const std::string& text) const {
        return std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        });
    }
};

TEST(DesktopNotifier, ANoticeReachesTheServerAndItsEndReplacesItsBubble) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start()) << bus.error();
    // Server and client each get a connection under a name of their own. Qt hands back the
    // existing connection for a name already in use, and the call would then not travel between
    // two peers on the bus.
    QDBusConnection serverBus = QDBusConnection::connectToBus(bus.address(), "alerts-server");
    ASSERT_TRUE(serverBus.isConnected());
    StandInServer server;
    ASSERT_TRUE(
        serverBus.registerObject(DesktopNotifier::kPath, &server, QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is in place, so whoever finds the service also finds
    // its object.
    ASSERT_TRUE(serverBus.registerService(DesktopNotifier::kService));

    Lines lines;
    const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "alerts-client");
    DesktopNotifier notifier(client, lines.log);
    // The ids in the order the server's answers arrive, for comparing with the id replaced later.
    std::vector<std::uint32_t> shown;
    QObject::connect(&notifier, &DesktopNotifier::shown,
                     [&shown](std::uint32_t id) { shown.push_back(id); });

    notifier.notify({QStringLiteral("Frost: -0.5 °C"), QStringLiteral("COM1: at or below 0.0 °C"),
                     true, QStringLiteral("frost")});
    // The first answer is awaited so that the id of the frost bubble is known before its end is
    // sent.
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 1; }));
    notifier.notify({QStringLiteral("Heat: 30.0 °C"), QStringLiteral("COM1: at or above 30.0 °C"),
                     true, QStringLiteral("heat")});
    // The last field ties notices together: this one shares "frost" with the first and so takes
    // over its bubble, while "heat" opens another.
    notifier.notify({QStringLiteral("Frost over: 0.6 °C"), QStringLiteral("COM1: above 0.5 °C"),
                     false, QStringLiteral("frost")});
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 3; }));

    ASSERT_EQ(server.calls.size(), 3u);
    const StandInServer::Call& first = server.calls[0];
    EXPECT_EQ(first.summary, QStringLiteral("Frost: -0.5 °C"));
    EXPECT_EQ(first.body, QStringLiteral("COM1: at or below 0.0 °C"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.icon, DesktopNotifier::kAppIcon);
    EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).toInt(), 2) << "critical";
    // -1 leaves it to the server how long the bubble stays.
    EXPECT_EQ(first.timeout, -1);
    EXPECT_EQ(server.calls[1].replacesId, 0u) << "heat has a bubble of its own";
    EXPECT_EQ(server.calls[2].replacesId, shown[0]) << "the end takes the start's bubble";
    EXPECT_EQ(server.calls[2].hints.value(QStringLiteral("urgency")).toInt(), 1);
    // Notices that get through leave no trace in the log; only failure and recovery are written.
    EXPECT_TRUE(lines.all.empty());
}

TEST(DesktopNotifier, WithoutAServerOneLineIsWrittenAndALaterServerIsUsed) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start()) << bus.error();
    Lines lines;
    const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "alone-client");
    DesktopNotifier notifier(client, lines.log);
    int failed = 0;
    int shown = 0;
    QObject::connect(&notifier, &DesktopNotifier::failed, [&failed] { ++failed; });
    QObject::connect(&notifier, &DesktopNotifier::shown, [&shown] { ++shown; });
    // Each failure is awaited before the next notice, so the three fail one after another and the
    // single line below cannot come from their being in flight together.
    for (int i = 0; i < 3; ++i) {
        notifier.notify({QStringLiteral("Sensor lost"), QStringLiteral("COM1"), true, {}});
        ASSERT_TRUE(waitUntil([&] { return failed == i + 1; }));
    }
    // The leading <4> is the syslog level for a warning; <6> further down is plain information.
    EXPECT_EQ(lines.count("<4>desktop notification not shown (the alerts are still logged): "), 1)
        << lines.all.size();
    // Together with the count above: the one line is the warning, and nothing else was written.
    EXPECT_EQ(lines.all.size(), 1u);

    QDBusConnection serverBus = QDBusConnection::connectToBus(bus.address(), "late-server");
    StandInServer server;
    ASSERT_TRUE(
        serverBus.registerObject(DesktopNotifier::kPath, &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(DesktopNotifier::kService));
    // The same notifier and connection go on being used, so recovery must not need a new object.
    notifier.notify({QStringLiteral("Sensor back: 20.0 °C"), QStringLiteral("COM1"), false, {}});
    ASSERT_TRUE(waitUntil([&] { return shown == 1; }));
    EXPECT_EQ(server.calls.size(), 1u) << "the failed notices are not sent again";
    EXPECT_EQ(lines.count("<6>desktop notifications shown again"), 1);
}

TEST(DesktopNotifier, NoBusAtAllIsOneLine) {
    Lines lines;
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/ds18b20-alerts-bus"), QStringLiteral("nowhere"));
    // Makes sure the connection really is dead, as the rest would otherwise test something else.
    ASSERT_FALSE(nowhere.isConnected());
    DesktopNotifier notifier(nowhere, lines.log);
    notifier.notify({QStringLiteral("Frost: -1.0 °C"), QString(), true, {}});
    notifier.notify({QStringLiteral("Frost over: 1.0 °C"), QString(), false, {}});
    // There is no waiting here, so the line must already be written when notify returns. The
    // second failure adds none.
    EXPECT_EQ(lines.all.size(), 1u);
    EXPECT_EQ(lines.count("<4>desktop notification not shown (the alerts are still logged): "), 1);
}

// What the station hands to a desktop, kept for the test.
struct RecordingNotifier : Notifier {
    std::vector<Notice> notices;
    void notify(const Notice& notice) override { notices.push_back(notice); }
};

// The station on the simulated sensor with [Alerts] set: frost as it comes
// and goes, the sensor pulled and put back; the lines the headless program
// writes, and the notices the windowed one sends.
TEST(StationAlerts, FrostAndALostSensorAreWarningsInTheLogAndNotices) {
    QTemporaryDir dir;
    const std::string settings = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    // Heat is left out on purpose: the start line checked below then says "heat off".
    writeFile(settings, "[General]\nInterval=1\n[Alerts]\nFrost=0\nSensorLostMinutes=2\n");
    ManualTickClock clock{1000};
    AdapterBus adapter{[&clock] { return clock.GetTickCount(); }};
    // Set before the start, so that the first reading is already above the frost band and begins
    // no alert.
    adapter.sensor().setTemperature(1.0);
    SimulatedPort port{adapter, clock};
    SteppingWallClock wall;
    wall.utcMs = 1778047199000;
    RecordingBoxes boxes;
    ComChangeBus notices{ComChangeBus::Transport::LocalOnly};
    std::vector<std::string> lines;
    EventLog log([&lines](const std::string& line) { lines.push_back(line); },
                 [&clock] { return static_cast<std::int64_t>(clock.GetTickCount()); });
    StationOptions options;
    options.settings.path = settings;
    options.programDir = dir.path().toStdString() + "/";
    options.logFolder = dir.filePath(QStringLiteral("log")).toStdString();
    Station station({port, clock, wall, boxes, notices, log}, options);
    RecordingNotifier desktop;
    // Connected before the start, so a notice caused by the very first reading would be kept as
    // well.
    station.alerts().setNotifier(&desktop);
    station.start();
    ASSERT_TRUE(station.window().timer1Enabled());
    // Plays the timer by hand, five steps of 200 ms to a second. Both clocks move together: the
    // tick clock measures the gaps between readings, and the wall clock dates them. Without the
    // call to Timer1Timer time would pass but nothing would be measured.
    const auto runSeconds = [&](int seconds) {
        for (int i = 0; i < seconds * 5; ++i) {
            clock.advance(200);
            wall.utcMs += 200;
            station.cycle().Timer1Timer();
        }
    };
    const auto count = [&lines](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        });
    };
    const auto summaries = [&desktop] {
        std::vector<std::string> s;
        for (const Notice& n : desktop.notices) s.push_back(n.summary.toStdString());
        return s;
    };
    EXPECT_EQ(count("<6>alerts: frost at or below 0.0 °C, heat off, sensor lost after 2 min"), 1);
    runSeconds(10);
    // The one match is the start line itself, which begins with "alerts:". A second would be a
    // real alert.
    EXPECT_EQ(count("alert"), 1) << "1.0 °C: no alert";

    adapter.sensor().setTemperature(-0.5);
    runSeconds(10);
    // Above the threshold of 0.0 but not past 0.5, so the alert holds and nothing is written.
    adapter.sensor().setTemperature(0.25);
    runSeconds(10);
    EXPECT_EQ(count("<4>frost alert on COM1: -0.5 °C, at or below 0.0 °C"), 1);
    EXPECT_EQ(count("frost alert"), 1) << "0.3 °C is inside the band";
    adapter.sensor().setTemperature(1.0);
    runSeconds(10);
    EXPECT_EQ(count("<6>frost alert on COM1 over: 1.0 °C, above 0.5 °C"), 1);

    adapter.removeSensor();
    // One second short of the 2 minutes. The three seconds that follow bring it to 122 and leave
    // room for the time between two measurements.
    runSeconds(119);
    EXPECT_EQ(count("<4>sensor on COM1 lost"), 0);
    runSeconds(3);
    EXPECT_EQ(count("<4>sensor on COM1 lost: no reading for 2 min"), 1);
    // Long enough for two more losses if the alert were repeated. The gap is then 119 + 3 + 300 =
    // 422 seconds, which the line about the return gives as 7 min.
    runSeconds(300);
    EXPECT_EQ(count("<4>sensor on COM1 lost"), 1) << "not repeated while it holds";
    adapter.returnSensor();
    runSeconds(10);
    EXPECT_EQ(count("<6>sensor on COM1 back after 7 min: 1.0 °C"), 1);

    // Frost within the band and the long wait without a sensor add no notices, so four are left,
    // in the order of events.
    EXPECT_EQ(summaries(), (std::vector<std::string>{"Frost: -0.5 °C", "Frost over: 1.0 °C",
                                                     "Sensor lost", "Sensor back: 1.0 °C"}));
    ASSERT_EQ(desktop.notices.size(), 4u);
    // The start of an alert is urgent and its end is not.
    EXPECT_TRUE(desktop.notices[0].urgent);
    EXPECT_FALSE(desktop.notices[1].urgent);
    EXPECT_EQ(desktop.notices[2].body.toStdString(), "COM1: no reading for 2 min");

    const std::optional<DayRange> today = station.alerts().today();
    ASSERT_TRUE(today);
    // In sixteenths: -0.5 * 16 = -8, and 1.0 * 16 = 16 for the highest. The minutes without a
    // sensor leave the range as it was.
    EXPECT_EQ(today->lowest, -8);
    EXPECT_EQ(today->highest, 16);
    // Ends the station while the notifier it points to still exists.
    station.shutDown(Station::AtExit::KeepSettings);
}

// The adapter unplugged: no cycle runs and nothing else happens, yet the
// station is waiting for readings; the loss is told when its time is up.
TEST(StationAlerts, AnUnpluggedAdapterIsALossToldOnTime) {
    QTemporaryDir dir;
    const std::string settings = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    writeFile(settings, "[General]\nInterval=1\n[Alerts]\nSensorLostMinutes=3\n");
    ManualTickClock clock{1000};
    AdapterBus adapter{[&clock] { return clock.GetTickCount(); }};
    SimulatedPort port{adapter, clock};
    SteppingWallClock wall;
    wall.utcMs = 1778047199000;
    RecordingBoxes boxes;
    ComChangeBus notices{ComChangeBus::Transport::LocalOnly};
    std::vector<std::string> lines;
    EventLog log([&lines](const std::string& line) { lines.push_back(line); },
                 [&clock] { return static_cast<std::int64_t>(clock.GetTickCount()); });
    StationOptions options;
    options.settings.path = settings;
    options.programDir = dir.path().toStdString() + "/";
    Station station({port, clock, wall, boxes, notices, log}, options);
    station.start();
    // 25 steps of 200 ms are 5 seconds of measuring, so the loss is counted from a reading and not
    // from the start.
    for (int i = 0; i < 25; ++i) {
        clock.advance(200);
        station.cycle().Timer1Timer();
    }
    // What the keeper does when the held port's device goes away.
    port.setAvailability("COM1", SimulatedPort::Availability::Missing);
    // Called by hand, as no keeper acts on the change of availability in this test.
    station.ports().releaseVanishedPort();
    // With the timer off no cycle can report the missing reading, so the loss has to be noticed
    // another way.
    ASSERT_FALSE(station.window().timer1Enabled());
    EXPECT_TRUE(station.alerts().rules().expecting()) << "waiting for the adapter";
    // Compares whole lines, so a wrong number of minutes would not be counted.
    const auto lost = [&lines] {
        return std::count(lines.begin(), lines.end(),
                          "<4>sensor on COM1 lost: no reading for 3 min");
    };
    clock.advance(2 * 60 * 1000);
    // The manual clock stands still during this wait. It only gives a loss told too early the
    // chance to show itself.
    EXPECT_FALSE(waitUntil([&] { return lost() != 0; }, 1500)) << "a minute early";
    clock.advance(60 * 1000);
    // Nothing calls into the station after the clock has moved, so the line must come from the
    // station itself while the test waits.
    EXPECT_TRUE(waitUntil([&] { return lost() == 1; }, 5000));
    station.shutDown(Station::AtExit::KeepSettings);
}

// Today's range ends at midnight also when no reading comes after it.
TEST(StationAlerts, TodaysRangeEndsAtMidnightWithoutAReading) {
    ManualTickClock clock{1000};
    SteppingWallClock wall;
    wall.utcMs = (1797811200LL - 2) * 1000;  // 2026-12-20 23:59:58 UTC
    Lines lines;
    StationAlerts alerts(lines.log, clock, wall);
    int changed = 0;
    QObject::connect(&alerts, &StationAlerts::todayChanged, [&changed] { ++changed; });
    ShownReading reading;
    reading.rawSixteenths = 40;
    // Takes the date from the same clock that today() is judged by, so the reading belongs to the
    // day about to end.
    reading.time = wall.now();
    reading.port = 1;
    alerts.reading(reading);
    // The first reading always sets a new range, and the change is told before reading returns.
    ASSERT_EQ(changed, 1);
    ASSERT_TRUE(alerts.today());
    wall.utcMs += 2000;
    // The clock now stands at exactly 00:00:00, which already belongs to the new day. The range is
    // gone at once, before the signal has told of it.
    EXPECT_FALSE(alerts.today());
    // No second reading is given, so this change can only come from the passing of the day.
    EXPECT_TRUE(waitUntil([&] { return changed == 2; }, 10000)) << "told at midnight";
}

// A user's pause is no loss: the station stopped by Start gives no alert
// however long it stays stopped.
TEST(StationAlerts, APauseByTheUserIsNoLoss) {
    QTemporaryDir dir;
    const std::string settings = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    // The bad Heat value is there to show that it costs only the heat alert: the station still
    // starts and the lost alert keeps its minute.
    writeFile(settings, "[General]\nInterval=1\n[Alerts]\nSensorLostMinutes=1\nHeat=oops\n");
    ManualTickClock clock{1000};
    AdapterBus adapter{[&clock] { return clock.GetTickCount(); }};
    SimulatedPort port{adapter, clock};
    SteppingWallClock wall;
    wall.utcMs = 1778047199000;
    RecordingBoxes boxes;
    ComChangeBus notices{ComChangeBus::Transport::LocalOnly};
    std::vector<std::string> lines;
    EventLog log([&lines](const std::string& line) { lines.push_back(line); },
                 [&clock] { return static_cast<std::int64_t>(clock.GetTickCount()); });
    StationOptions options;
    options.settings.path = settings;
    options.programDir = dir.path().toStdString() + "/";
    Station station({port, clock, wall, boxes, notices, log}, options);
    station.start();
    ASSERT_TRUE(station.window().timer1Enabled());
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "<4>[Alerts] Heat=oops is not a temperature from -55 to 125 °C such as "
                         "-2.5: the heat alert is off"),
              1);
    // Ten seconds of measuring, so that the pause begins after readings have come in.
    for (int i = 0; i < 50; ++i) {
        clock.advance(200);
        station.cycle().Timer1Timer();
    }
    // The same click stops a running station and, further down, starts a stopped one.
    station.window().MStart1Click();
    ASSERT_FALSE(station.window().timer1Enabled());
    EXPECT_FALSE(station.alerts().rules().expecting());
    // Ten times the limit of one minute, so a wait still running would be long over.
    clock.advance(10 * 60 * 1000);
    // Asks directly, since no cycle runs in a pause. If the pause did not stop the wait, this call
    // would write the loss.
    station.alerts().noReading(1);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("<4>sensor on COM1 lost"), std::string::npos);
    station.window().MStart1Click();
    // The pause ends with the click: from here on a missing reading counts again.
    EXPECT_TRUE(station.alerts().rules().expecting());
    station.shutDown(Station::AtExit::KeepSettings);
}

}  // namespace
}  // namespace thermo::testing

#include "test_alerts_notify.moc"
