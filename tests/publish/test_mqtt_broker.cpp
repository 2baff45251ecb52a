// The MQTT client against a real mosquitto broker on a loopback port, with
// mosquitto_sub in Home Assistant's place.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <future>
#include <regex>

#include "publish/mqtt_client.h"
#include "tests/publish/broker.h"

namespace thermo::testing {
namespace {

using namespace std::chrono_literals;

// Runs the client through connecting, publishing, losing the broker, being refused and shutting
// down, and checks what a separate subscriber receives and what the log says. The client works on
// this thread's Qt event loop, so a test must keep processing events while it waits; blocking
// subscriptions that depend on new client activity therefore run in std::async. Log::waitFor() and
// feedUntil() combine the waiting with the event loop. In each test the log is declared ahead of
// the client that writes to it, and so outlives it.
constexpr RomCode kRom{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
const std::string kPrefix = "test/shack";

// The default of 343 is 21.4375 °C. The time is fixed, so repeated samples differ only in the raw
// value passed in.
ShownReading sample(std::int16_t raw = 343) {
    ShownReading r;
    r.rawSixteenths = raw;
    r.time = CivilTime{2026, 12, 21, 9, 14, 38, 0};
    r.sensor = kRom;
    r.port = 1;
    return r;
}

// The 120 is the expire_after value that the discovery test looks for.
MqttNames names() { return {kPrefix, "homeassistant", "ds18b20-station test", 120}; }

// Plain TCP without a user: tests that need a password or TLS add those fields themselves.
MqttSettings settingsFor(int port) {
    MqttSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.topic = kPrefix;
    return s;
}

// The log as lines, and the event loop run until one matches.
struct Log {
    std::vector<std::string> lines;
    // The callback holds this object's address, so a Log must stay where it was built and must not
    // be copied or moved while something still writes through it.
    EventLog log{[this](const std::string& line) { lines.push_back(line); },
                 [] { return QDateTime::currentMSecsSinceEpoch(); }};

    // Lines already logged count as well, and the first scan comes before any event is processed.
    // Pass the current number of lines as `from` to wait for a new occurrence of a message that
    // has appeared before.
    bool waitFor(const std::string& pattern, std::chrono::milliseconds timeout,
                 std::size_t from = 0) {
        const std::regex wanted(pattern);
        QElapsedTimer clock;
        clock.start();
        do {
            for (std::size_t i = from; i < lines.size(); ++i)
                if (std::regex_search(lines[i], wanted)) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        } while (clock.elapsed() < timeout.count());
        return false;
    }
    // Counts matching lines, not matches: a line containing the pattern twice adds one.
    int count(const std::string& pattern) const {
        const std::regex wanted(pattern);
        int n = 0;
        for (const std::string& line : lines) n += std::regex_search(line, wanted);
        return n;
    }
    std::string all() const {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }
};

// Readings once a second while `until` is not ready.
template <class T>
T feedUntil(MqttClient& client, std::future<T>& until, std::int16_t raw = 343) {
    while (until.wait_for(0ms) != std::future_status::ready) {
        client.readingShown(sample(raw));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000 && until.wait_for(0ms) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return until.get();
}

// A received line is the topic, a space and the payload. The topic is checked first because the
// cut that follows goes by its length alone and would slice a different line at the wrong place.
QJsonObject payloadOf(const std::string& line, const std::string& topic) {
    EXPECT_EQ(line.rfind(topic + " ", 0), 0u) << line;
    return QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(topic.size() + 1)))
        .object();
}

TEST(MqttBroker, DiscoveryAvailabilityAndStateAsHomeAssistantReadsThem) {
    TempDir dir;
    Broker broker(dir);
    Log log;
    MqttClient client(settingsFor(broker.port()), names(), log.log);
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(log.waitFor("MQTT connected to 127.0.0.1", 10s)) << log.all();

    // The subscription blocks until its messages arrive or time runs out. On this thread it would
    // stop the event loop, and the client could not publish what it is waiting for.
    auto state = std::async(std::launch::async, [&] {
        return broker.subscribe(kPrefix + "/0000015B1CA2/state", 2, 10);
    });
    const std::string states = feedUntil(client, state);
    // Two messages come back, one to a line; only the first is parsed.
    const auto firstEnd = states.find('\n');
    const QJsonObject first =
        payloadOf(states.substr(0, firstEnd), kPrefix + "/0000015B1CA2/state");
    EXPECT_EQ(first.value("temperature").toDouble(), 21.4375);
    EXPECT_EQ(first.value("time").toString(), "2026-12-21T09:14:38+00:00");
    EXPECT_EQ(first.value("port").toString(), "COM1");

    // Retained: a Home Assistant started later finds them.
    EXPECT_EQ(broker.subscribe(kPrefix + "/status", 1, 5), kPrefix + "/status online\n");
    EXPECT_EQ(broker.subscribe(kPrefix + "/0000015B1CA2/status", 1, 5),
              kPrefix + "/0000015B1CA2/status online\n");
    const std::string configTopic = "homeassistant/sensor/ds18b20_28A21C5B01000096/config";
    const std::string config = broker.subscribe(configTopic, 1, 5);
    // The last character is the newline after the message, cut off so that only the JSON is left.
    const QJsonObject discovery = payloadOf(config.substr(0, config.size() - 1), configTopic);
    EXPECT_EQ(discovery.value("device_class").toString(), "temperature");
    EXPECT_EQ(discovery.value("unit_of_measurement").toString(), QStringLiteral("°C"));
    EXPECT_EQ(discovery.value("state_class").toString(), "measurement");
    EXPECT_EQ(discovery.value("unique_id").toString(), "ds18b20_28A21C5B01000096");
    EXPECT_EQ(discovery.value("state_topic").toString().toStdString(),
              kPrefix + "/0000015B1CA2/state");
    EXPECT_EQ(discovery.value("expire_after").toInt(), 120);
    EXPECT_EQ(discovery.value("device").toObject().value("model").toString(), "DS18B20");

    // The sensor lost, and back.
    client.sensorLost();
    EXPECT_EQ(broker.retainedOnceItIs(kPrefix + "/0000015B1CA2/status", "offline", 5),
              kPrefix + "/0000015B1CA2/status offline\n");
}

// Two sensors on one bus: each its own state topic, availability and Home
// Assistant entity, the named one under its name; one lost among them goes
// offline alone.
TEST(MqttBroker, TwoSensorsEachWithItsOwnTopicsAndEntity) {
    // The serial in the topics is the six middle bytes reversed: 00 00 00 00 00 01 becomes
    // 010000000000.
    constexpr RomCode kIndoor{0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40};
    TempDir dir;
    Broker broker(dir);
    Log log;
    MqttClient client(settingsFor(broker.port()), names(), log.log);
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(log.waitFor("MQTT connected to 127.0.0.1", 10s)) << log.all();

    // 344 sixteenths are 21.5 °C, a different value from the other sensor's 21.4375, so a mix-up
    // between the two topics would show.
    ShownReading indoor = sample(344);
    indoor.sensor = kIndoor;
    // The + matches exactly one topic level, here the serial, so one subscription receives both
    // sensors. Four messages leave room for both of them to appear.
    auto states = std::async(std::launch::async,
                             [&] { return broker.subscribe(kPrefix + "/+/state", 4, 10); });
    // The same pattern as feedUntil(), written out because each round must feed two sensors.
    while (states.wait_for(0ms) != std::future_status::ready) {
        client.readingShown(sample(), "");
        client.readingShown(indoor, "Indoor");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000 && states.wait_for(0ms) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const std::string received = states.get();
    // A substring match on the raw text, so key order and spacing count. It stops after the number
    // and leaves the rest of the payload open.
    EXPECT_NE(
        received.find(kPrefix + "/0000015B1CA2/state {\"port\":\"COM1\",\"temperature\":21.4375"),
        std::string::npos)
        << received;
    EXPECT_NE(
        received.find(kPrefix + "/010000000000/state {\"port\":\"COM1\",\"temperature\":21.5"),
        std::string::npos)
        << received;

    const std::string outdoorConfig = "homeassistant/sensor/ds18b20_28A21C5B01000096/config";
    const std::string indoorConfig = "homeassistant/sensor/ds18b20_2800000000000140/config";
    const std::string first = broker.subscribe(outdoorConfig, 1, 5);
    const std::string second = broker.subscribe(indoorConfig, 1, 5);
    // An empty sensor name falls back to "Temperature" as the entity's name.
    EXPECT_EQ(payloadOf(first.substr(0, first.size() - 1), outdoorConfig).value("name").toString(),
              "Temperature");
    const QJsonObject named = payloadOf(second.substr(0, second.size() - 1), indoorConfig);
    EXPECT_EQ(named.value("name").toString(), "Indoor");
    EXPECT_EQ(named.value("state_topic").toString().toStdString(), kPrefix + "/010000000000/state");

    // One lost among several: only its own availability changes.
    client.sensorLost(kIndoor);
    EXPECT_EQ(broker.retainedOnceItIs(kPrefix + "/010000000000/status", "offline", 5),
              kPrefix + "/010000000000/status offline\n");
    EXPECT_EQ(broker.subscribe(kPrefix + "/0000015B1CA2/status", 1, 5),
              kPrefix + "/0000015B1CA2/status online\n");
    // Renamed: a new config under the same unique id.
    client.readingShown(indoor, "Cellar");
    // Gives the client a chance to send the new config before the blocking subscriptions below
    // take over this thread.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    QElapsedTimer clock;
    clock.start();
    std::string renamed;
    // The old config is retained and may be delivered first, so the topic is read again until the
    // new name shows up or 5 s have passed.
    while (clock.elapsed() < 5000) {
        renamed = broker.subscribe(indoorConfig, 1, 1);
        if (renamed.find("Cellar") != std::string::npos) break;
    }
    EXPECT_NE(renamed.find("\"name\":\"Cellar\""), std::string::npos) << renamed;
    // The reading that brought the new name also ended the loss: the sensor is online again
    // without a separate call.
    EXPECT_EQ(broker.retainedOnceItIs(kPrefix + "/010000000000/status", "online", 5),
              kPrefix + "/010000000000/status online\n");
}

TEST(MqttBroker, DiscoveryAgainWhenHomeAssistantComesOnline) {
    TempDir dir;
    Broker broker(dir);
    Log log;
    MqttClient client(settingsFor(broker.port()), names(), log.log);
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(log.waitFor("MQTT connected", 10s)) << log.all();
    client.readingShown(sample());
    const std::string configTopic = "homeassistant/sensor/ds18b20_28A21C5B01000096/config";
    // The config must be seen in place first; otherwise its absence after the next step would
    // prove nothing.
    ASSERT_NE(broker.subscribe(configTopic, 1, 5).find("\"temperature\""), std::string::npos);
    // A broker that lost its retained messages (restarted without
    // persistence) has none until Home Assistant says it is back.
    broker.publish(configTopic, "", true);
    // An empty retained message deletes the stored one. The timeout confirms that the topic is
    // bare, so the config received later can't be the old one.
    EXPECT_EQ(broker.subscribe(configTopic, 1, 1), "Timed out\n");
    auto again =
        std::async(std::launch::async, [&] { return broker.subscribe(configTopic, 1, 10); });
    // Lets the subscriber connect before the announcement goes out.
    std::this_thread::sleep_for(300ms);
    broker.publish("homeassistant/status", "online");
    // Runs events without feeding readings, unlike feedUntil(), so the config that arrives is the
    // answer to the "online" message and not the result of a new reading.
    while (again.wait_for(20ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(again.get().find("\"device_class\":\"temperature\""), std::string::npos);
}

TEST(MqttBroker, ReconnectsAfterTheBrokerRestarts) {
    TempDir dir;
    Broker broker(dir);
    Log log;
    MqttClient client(settingsFor(broker.port()), names(), log.log);
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(log.waitFor("MQTT connected", 10s)) << log.all();
    client.readingShown(sample());
    broker.stop();
    ASSERT_TRUE(log.waitFor("MQTT connection to 127.0.0.1:[0-9]+ lost: .*; trying again", 10s))
        << log.all();
    // Readings while it is away are neither waited on nor queued.
    QElapsedTimer clock;
    clock.start();
    // Raw values run from 300 to 399. A hundred calls within one second leave 10 ms apiece on
    // average, too little for a connection attempt in each.
    for (int i = 0; i < 100; ++i) client.readingShown(sample(static_cast<std::int16_t>(300 + i)));
    EXPECT_LT(clock.elapsed(), 1000);
    // The log already holds a "MQTT connected" line from the first connection; searching from here
    // on accepts only the second.
    const std::size_t before = log.lines.size();
    // The client keeps its settings, so the broker has to come back on the same port to be found.
    broker.start();
    ASSERT_TRUE(log.waitFor("MQTT connected", 20s, before)) << log.all();
    // The latest reading, and only it, goes out at once.
    auto state = std::async(std::launch::async, [&] {
        return broker.subscribe(kPrefix + "/0000015B1CA2/state", 1, 10);
    });
    // 399 / 16 = 24.9375, the same value as the last reading given during the outage. One message
    // is requested, so an older one, such as 300 / 16 = 18.75, arriving in its place would fail
    // the check.
    const std::string line = feedUntil(client, state, 399);
    EXPECT_NE(line.find("\"temperature\":24.9375"), std::string::npos) << line;
}

TEST(MqttBroker, WrongPasswordLoggedOnceAndRetried) {
    TempDir dir;
    const std::string passwords = dir / "passwords";
    // Creates the broker's password file with one user, "station", whose password is "right".
    runShellCommand("mosquitto_passwd -b -c '" + passwords + "' station right");
    Broker broker(dir, {"password_file " + passwords});
    // The file ends in a newline. The later success with "right\n" shows that the newline is not
    // taken as part of the password.
    TempDir::write(dir / "pw", "wrong\n");
    ::chmod((dir / "pw").c_str(), 0600);
    MqttSettings settings = settingsFor(broker.port());
    settings.user = "station";
    settings.passwordFile = dir / "pw";
    Log log;
    {
        MqttClient client(settings, names(), log.log);
        ASSERT_TRUE(client.start());
        ASSERT_TRUE(log.waitFor("refused the connection: .*not authori[sz]ed", 10s)) << log.all();
        // Tried again after 1 s and 2 s: three attempts in the broker's log.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 4500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The attempts fall at about 0, 1 and 3 s, so 4.5 s covers the third with some margin. The
        // broker's log is counted because the client's own log condenses repeats.
        const std::string brokerLog = TempDir::read(broker.logPath());
        int attempts = 0;
        // Stepping one past the start of the match keeps find() from returning the same place
        // again.
        for (std::size_t at = 0; (at = brokerLog.find("not authorised", at)) != std::string::npos;
             ++at)
            ++attempts;
        EXPECT_GE(attempts, 3) << brokerLog;
    }
    // Once per spell: the repeats are counted, not written.
    EXPECT_EQ(log.count("refused the connection"), 1 + log.count("more times")) << log.all();
    // Works because "wrong" is the password itself and occurs in none of the expected messages.
    EXPECT_EQ(log.all().find("wrong"), std::string::npos) << "the password was logged";

    TempDir::write(dir / "pw", "right\n");
    // A fresh log, so the wait can't be satisfied by anything from the refused client. The
    // settings are unchanged; only the content of the password file differs.
    Log good;
    MqttClient client(settings, names(), good.log);
    ASSERT_TRUE(client.start());
    EXPECT_TRUE(good.waitFor("MQTT connected", 10s)) << good.all();
}

TEST(MqttBroker, TlsWithATestCa) {
    TempDir dir;
    const std::string d = dir.path();
    runShellCommand("cd '" + d +
                    "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca "
                    "-keyout ca.key -out ca.crt && openssl req -newkey rsa:2048 -nodes "
                    "-subj /CN=127.0.0.1 -keyout server.key -out server.csr && printf "
                    "'subjectAltName=IP:127.0.0.1\\n' > san.ext && openssl x509 -req -in "
                    "server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext "
                    "-out server.crt");
    // This file comes from the last command of a chain joined by &&, so its presence shows that
    // the earlier steps succeeded too.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(dir / "server.crt")));
    Broker broker(dir, {"cafile " + (dir / "ca.crt"), "certfile " + (dir / "server.crt"),
                        "keyfile " + (dir / "server.key")});
    MqttSettings settings = settingsFor(broker.port());
    settings.tls = true;
    settings.caFile = dir / "ca.crt";
    {
        Log log;
        MqttClient client(settings, names(), log.log);
        ASSERT_TRUE(client.start());
        EXPECT_TRUE(log.waitFor("MQTT connected", 10s)) << log.all();
    }
    // The system's store knows nothing of the test CA: refused, and said why.
    settings.caFile.clear();
    Log log;
    MqttClient client(settings, names(), log.log);
    ASSERT_TRUE(client.start());
    EXPECT_TRUE(log.waitFor("MQTT: no connection to 127.0.0.1:[0-9]+: .*(certificate|TLS)", 10s))
        << log.all();
}

TEST(MqttBroker, BadInputIsALogLineAndNothingWaits) {
    TempDir dir;
    {
        Log log;
        MqttSettings settings = settingsFor(freeLoopbackPort());
        settings.user = "station";
        settings.passwordFile = dir / "missing";
        MqttClient client(settings, names(), log.log);
        // An unreadable password file is found before any connection is tried, so start() itself
        // returns false, unlike the network failures below.
        EXPECT_FALSE(client.start());
        EXPECT_TRUE(log.waitFor("MQTT off: open password file .*missing.*No such file", 1s))
            << log.all();
        // A reading given to a client that is off must simply return.
        client.readingShown(sample());
    }
    {
        // Nothing listening there.
        Log log;
        MqttClient client(settingsFor(freeLoopbackPort()), names(), log.log);
        // start() succeeds although nobody answers: its result says that the client is running,
        // and connection failures come later through the log.
        ASSERT_TRUE(client.start());
        EXPECT_TRUE(log.waitFor("MQTT: no connection to .*: Connection refused; trying again", 5s))
            << log.all();
    }
    {
        // A "broker" that closes every connection at once.
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at 0, so the system picks a free one; getsockname() below fetches its
        // number for the client.
        ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(server, 8), 0);
        socklen_t length = sizeof address;
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
        std::atomic<bool> stop{false};
        // accept() blocks, so this runs on a thread of its own. The TCP connection succeeds and is
        // then dropped before any MQTT reply, a different failure from a refused connection.
        std::thread closer([&] {
            while (!stop) {
                const int peer = ::accept(server, nullptr, nullptr);
                if (peer >= 0) ::close(peer);
            }
        });
        Log log;
        {
            MqttClient client(settingsFor(ntohs(address.sin_port)), names(), log.log);
            ASSERT_TRUE(client.start());
            EXPECT_TRUE(log.waitFor("MQTT: no connection to .*; trying again", 5s)) << log.all();
            QElapsedTimer clock;
            clock.start();
            // Handing over a reading must not wait for the broken connection; 100 ms is the limit
            // for the call.
            client.readingShown(sample());
            EXPECT_LT(clock.elapsed(), 100);
        }
        // The flag is set before the shutdown, which wakes the blocked accept(); the thread then
        // finds it set and leaves its loop. The other way round it could go back to accept() on a
        // dead socket. The join comes last because it waits for that exit.
        stop = true;
        ::shutdown(server, SHUT_RDWR);
        ::close(server);
        closer.join();
    }
}

TEST(MqttBroker, CleanEndSaysOffline) {
    TempDir dir;
    Broker broker(dir);
    {
        // The inner scope is the point of the test: its end destroys the client while the broker
        // is still running, and the retained status is read afterwards.
        Log log;
        MqttClient client(settingsFor(broker.port()), names(), log.log);
        ASSERT_TRUE(client.start());
        ASSERT_TRUE(log.waitFor("MQTT connected", 10s)) << log.all();
        client.readingShown(sample());
    }
    // The test processes no events after the client is gone, so the offline message can't depend
    // on a later turn of the event loop.
    EXPECT_EQ(broker.retainedOnceItIs(kPrefix + "/status", "offline", 5),
              kPrefix + "/status offline\n");
}

}  // namespace
}  // namespace thermo::testing
