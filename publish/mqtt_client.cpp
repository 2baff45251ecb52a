/*
 * Keeps an MQTT connection alive on a thread of its own and publishes sensor readings over it. The
 * caller's thread stores the newest reading of each sensor in the shared Connection and publishes
 * only while connected. The network thread connects, runs the loop and backs off, and after an
 * accepted connect it sends everything again from that store. start() must succeed before readings
 * or losses have an effect. One mutex guards the sensor list, the owner pointer and the last
 * error, while atomic flags carry the connection's state and the two stages of shutdown.
 */
#include "publish/mqtt_client.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <sys/stat.h>

#include <QPointer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "state/unique_fd.h"

namespace thermo {

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr int kMaxBackoffSeconds = 60;
// A broker that takes the connection but never accepts it (a TLS handshake
// towards a closed port, a stalled broker) counts as a failed attempt.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr char kSystemCaFolder[] = "/etc/ssl/certs";
const QString kTopic = QStringLiteral("mqtt");

void initialiseLibrary() {
    // The library's global set-up runs once per process, however many clients start; a second
    // caller waits here until the first is through.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

// Used by the caller's thread and the network thread. The settings, names, address text and client
// handle are filled in before the thread starts and stay as they are while it runs, so both sides
// read them without the mutex.
struct MqttClient::Connection {
    MqttSettings settings;
    MqttNames names;
    QString where;
    mosquitto* mosq = nullptr;
    std::thread thread;
    std::atomic<bool> connected{false};
    // A CONNACK accepted since the last connect attempt.
    std::atomic<bool> accepted{false};
    // Set first at shutdown: run() tries no further connect, but its loop goes on so that queued
    // messages and the disconnect still get out. stopping comes later and ends that loop too.
    std::atomic<bool> closing{false};
    std::atomic<bool> stopping{false};
    struct Sensor {
        RomCode rom = kNoRomCode;
        // Its name for the discovery config; empty: none given.
        std::string name;
        // Kept when the sensor goes offline or the connection drops; it is what announce() sends
        // after the next connect.
        std::optional<ShownReading> latest;
        bool online = false;
        std::chrono::steady_clock::time_point lastState{};
        // The message id of its last state message while still unsent; 0
        // when none is.
        int unsentState = 0;
    };

    // Below: under the mutex.
    std::mutex mutex;
    std::condition_variable wake;
    // Every sensor seen, in the order first seen.
    std::vector<Sensor> sensors;
    // Where reports go; null once that object is gone.
    QPointer<MqttClient> owner;
    // The last error libmosquitto logged, for the reason of a failure.
    std::string lastError;
    bool finished = false;

    // Runs when the last share is dropped. The network thread holds one while it runs, so the
    // client is not destroyed under its loop.
    ~Connection() {
        if (mosq) mosquitto_destroy(mosq);
    }

    void run();
    void waitBackoff(int seconds);
    void report(LogPriority priority, QString text, bool failure);
    // The message's id; 0 when libmosquitto refused it.
    int publish(const std::string& topic, const std::string& payload, bool retain, int qos = 0);
    void onPublish(int mid);
    // Every sensor's config, availability and latest state.
    void announce();
    void announceSensor(const Sensor& sensor);
    Sensor* find(const RomCode& rom);
    void onConnect(int rc);
    void onMessage(const mosquitto_message* message);
    void onLog(int level, const char* text);
};

Result<std::string> readPasswordFile(const std::string& path) {
    // O_NONBLOCK keeps a named pipe at this path from blocking the open. The checks below use the
    // open descriptor and not the path, so they apply to the very file that is read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return systemErrorFromErrno(errno, "open password file " + path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return systemErrorFromErrno(errno, "stat " + path);
    if (!S_ISREG(st.st_mode))
        return systemErrorFromErrno(EINVAL, "password file " + path + " is no regular file");
    // Only the bit for other users counts: mode 0640 passes, 0644 is refused.
    if (st.st_mode & S_IROTH)
        return systemErrorFromErrno(
            EPERM, "password file " + path + " may be read by every user (chmod o-r it)");
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) return systemErrorFromErrno(errno, "read " + path);
        // The cap keeps a huge file from being read whole. With full 512-byte reads, 4096 bytes do
        // not yet exceed it, so at most 4608 are kept.
        if (n == 0 || text.size() > 4096) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // Cutting at either character handles both kinds of line end. A file without one is taken
    // whole, and an empty first line gives an empty password, not an error.
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

MqttClient::MqttClient(MqttSettings settings, MqttNames names, EventLog& log, QObject* parent)
    : QObject(parent), log_(log), connection_(std::make_shared<Connection>()) {
    Connection& c = *connection_;
    c.settings = std::move(settings);
    c.names = std::move(names);
    c.where =
        QStringLiteral("%1:%2").arg(QString::fromStdString(c.settings.host)).arg(c.settings.port);
    c.owner = this;
}

bool MqttClient::connected() const { return connection_->connected; }

// Does all the set-up on the caller's thread before the network thread exists. On failure started_
// stays false, which makes the reading and loss calls return at once and leaves the destructor no
// thread to wait for.
bool MqttClient::start() {
    Connection& c = *connection_;
    // Each failure below leaves through here, so the client is freed and the handle is null again.
    auto off = [this, &c](const QString& why) {
        log_.error(QStringLiteral("MQTT off: %1").arg(why));
        if (c.mosq) mosquitto_destroy(c.mosq);
        c.mosq = nullptr;
        return false;
    };
    std::string password;
    if (!c.settings.passwordFile.empty()) {
        Result<std::string> read = readPasswordFile(c.settings.passwordFile);
        if (!read.ok()) return off(QString::fromStdString(read.error().describe()));
        password = read.value();
    }
    initialiseLibrary();
    // No client id is given, so the session has to be a clean one. The last argument comes back as
    // `self` in the callbacks; it is a plain pointer, valid because the thread that runs the loop
    // holds a share of the Connection.
    c.mosq = mosquitto_new(nullptr, true, &c);
    if (!c.mosq) return off(QStringLiteral("no memory for the client"));
    mosquitto_threaded_set(c.mosq, true);
    mosquitto_connect_callback_set(c.mosq, [](mosquitto*, void* self, int rc) {
        static_cast<Connection*>(self)->onConnect(rc);
    });
    mosquitto_disconnect_callback_set(c.mosq, [](mosquitto*, void* self, int) {
        static_cast<Connection*>(self)->connected = false;
    });
    mosquitto_publish_callback_set(c.mosq, [](mosquitto*, void* self, int mid) {
        static_cast<Connection*>(self)->onPublish(mid);
    });
    mosquitto_message_callback_set(c.mosq,
                                   [](mosquitto*, void* self, const mosquitto_message* message) {
                                       static_cast<Connection*>(self)->onMessage(message);
                                   });
    mosquitto_log_callback_set(c.mosq, [](mosquitto*, void* self, int level, const char* text) {
        static_cast<Connection*>(self)->onLog(level, text);
    });
    const std::string will = availabilityTopic(c.names);
    // The will travels in the connect request, so it has to be set before the thread starts. 7 is
    // the length of "offline"; QoS 1 and retained match the "online" that onConnect() publishes on
    // the same topic.
    if (mosquitto_will_set(c.mosq, will.c_str(), 7, "offline", 1, true) != MOSQ_ERR_SUCCESS)
        return off(
            QStringLiteral("the last will on %1 is refused").arg(QString::fromStdString(will)));
    if (!c.settings.user.empty() &&
        mosquitto_username_pw_set(c.mosq, c.settings.user.c_str(),
                                  c.settings.passwordFile.empty() ? nullptr : password.c_str()) !=
            MOSQ_ERR_SUCCESS)
        return off(QStringLiteral("the user name is refused"));
    if (c.settings.tls) {
        // The library takes either a file or a folder of certificates, so exactly one of the two
        // arguments is null.
        const bool system = c.settings.caFile.empty();
        const int rc =
            mosquitto_tls_set(c.mosq, system ? nullptr : c.settings.caFile.c_str(),
                              system ? kSystemCaFolder : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return off(
                QStringLiteral("TLS not set up with %1: %2")
                    .arg(QString::fromStdString(system ? kSystemCaFolder : c.settings.caFile),
                         QString::fromUtf8(mosquitto_strerror(rc))));
    }
    log_.info(QStringLiteral("MQTT: connecting to %1%2, topics under %3/")
                  .arg(c.where, c.settings.tls ? QStringLiteral(" with TLS") : QString(),
                       QString::fromStdString(c.names.prefix)));
    // The lambda copies the shared pointer, which gives the thread its own share; capturing `this`
    // would tie it to an object that may be gone first.
    c.thread = std::thread([keep = connection_] { keep->run(); });
    started_ = true;
    return true;
}

// Shuts down in two waits of 1.5 s, which gives the limit of about 3 s: the first leaves time for
// a clean disconnect, the second follows the order to drop the loop.
MqttClient::~MqttClient() {
    if (!started_) return;
    Connection& c = *connection_;
    {
        std::lock_guard lock(c.mutex);
        // From here report() posts nothing more, even if the thread outlives this object.
        c.owner = nullptr;
    }
    // A clean end says so itself: the will is for the other kind.
    if (c.connected) c.publish(availabilityTopic(c.names), "offline", true, 1);
    // Set ahead of the disconnect, so that run() takes the end of its loop as a shutdown and does
    // not report a lost connection.
    c.closing = true;
    (void)mosquitto_disconnect(c.mosq);
    c.wake.notify_all();
    auto waitFinished = [&c](std::chrono::milliseconds limit) {
        std::unique_lock lock(c.mutex);
        return c.wake.wait_for(lock, limit, [&c] { return c.finished; });
    };
    bool done = waitFinished(std::chrono::milliseconds(1500));
    if (!done) {
        c.stopping = true;
        c.wake.notify_all();
        done = waitFinished(std::chrono::milliseconds(1500));
    }
    if (done) {
        c.thread.join();
    } else {
        // Stuck in a name lookup or a connect: the program is ending, and
        // waiting longer would hold up its shut-down. The thread keeps its
        // share of the connection and ends on its own.
        c.thread.detach();
    }
}

// Runs on the thread this object lives in, through the queued call made by report(). Good news
// first resolves the topic under which failures are logged, then writes its own line.
void MqttClient::logReport(LogPriority priority, const QString& text, bool failure) {
    if (failure) {
        log_.failure(kTopic, priority, text);
        return;
    }
    log_.resolved(kTopic);
    log_.write(priority, text);
}

// One pass of the outer loop is one connect attempt, the life of that connection, the report of
// its end and the wait before the next. It ends only through closing or stopping, and then sets
// finished for the destructor.
void MqttClient::Connection::run() {
    int backoff = 1;
    bool first = true;
    while (!stopping && !closing) {
        errno = 0;
        // The first call hands over host, port and keep-alive; the library remembers them for the
        // reconnects. The name lookup happens in here and can block, which is why it runs on this
        // thread.
        int rc = first ? mosquitto_connect_async(mosq, settings.host.c_str(), settings.port,
                                                 kKeepAliveSeconds)
                       : mosquitto_reconnect_async(mosq);
        int savedErrno = errno;
        first = false;
        bool timedOut = false;
        const auto attempt = std::chrono::steady_clock::now();
        if (rc == MOSQ_ERR_SUCCESS) {
            while (!stopping) {
                // Cleared before the call, so that an old error from elsewhere is not taken for
                // the reason of this failure.
                errno = 0;
                // Returns after a second at the latest when the network is quiet, so stopping and
                // the connect timeout are checked about that often; a silent broker is given up
                // after 10 to 11 s.
                rc = mosquitto_loop(mosq, 1000, 1);
                savedErrno = errno;
                if (rc != MOSQ_ERR_SUCCESS) break;
                if (connected) {
                    // A connection that came up starts the backoff afresh: after it is lost, the
                    // first retry comes 1 s later.
                    backoff = 1;
                } else if (!accepted && !closing &&
                           std::chrono::steady_clock::now() - attempt > kConnectTimeout) {
                    timedOut = true;
                    (void)mosquitto_disconnect(mosq);
                    break;
                }
            }
        }
        connected = false;
        // `connected` cannot tell a lost connection from one never made, because the disconnect
        // callback has cleared it by now. `accepted` is left for this test, and taking it also
        // resets it for the next attempt.
        const bool wasConnected = accepted.exchange(false);
        if (stopping || closing) break;
        std::string detail;
        {
            std::lock_guard lock(mutex);
            // The swap leaves lastError empty, so the next failure does not repeat this one's
            // detail.
            detail.swap(lastError);
        }
        // A timeout is tested first because rc still says success then. The system's error text is
        // used only when errno was really set; otherwise the library's own text for rc is.
        QString reason = timedOut ? QStringLiteral("no answer within %1 s")
                                        .arg(std::chrono::seconds(kConnectTimeout).count())
                         : rc == MOSQ_ERR_ERRNO && savedErrno != 0
                             ? QString::fromLocal8Bit(std::strerror(savedErrno))
                             : QString::fromUtf8(mosquitto_strerror(rc));
        if (!detail.empty()) reason += QStringLiteral(" (%1)").arg(QString::fromStdString(detail));
        // The system service has no network until its drop-in is linked in.
        const bool sandboxed =
            rc == MOSQ_ERR_EAI ||
            (rc == MOSQ_ERR_ERRNO && (savedErrno == EAFNOSUPPORT || savedErrno == ENETUNREACH));
        // systemd sets this variable for the services it starts, so the hint does not appear when
        // the program is run by hand.
        if (sandboxed && std::getenv("INVOCATION_ID"))
            reason += QStringLiteral(
                " (a service without a network? link "
                "/usr/share/ds18b20-station/mqtt-network.conf into "
                "/etc/systemd/system/ds18b20-thermometer.service.d/)");
        // A refusal was reported with the broker's own reason already.
        if (rc != MOSQ_ERR_CONN_REFUSED)
            report(LogPriority::Warning,
                   wasConnected ? QStringLiteral("MQTT connection to %1 lost: %2; trying again")
                                      .arg(where, reason)
                                : QStringLiteral("MQTT: no connection to %1: %2; trying again")
                                      .arg(where, reason),
                   true);
        waitBackoff(backoff);
        // The waits are 1, 2, 4, 8, 16, 32 and then 60 s, since 64 is cut to the limit.
        backoff = std::min(backoff * 2, kMaxBackoffSeconds);
    }
    std::lock_guard lock(mutex);
    finished = true;
    wake.notify_all();
}

void MqttClient::Connection::waitBackoff(int seconds) {
    std::unique_lock lock(mutex);
    wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping || closing; });
}

void MqttClient::Connection::report(LogPriority priority, QString text, bool failure) {
    // Held until the call is posted: the destructor clears owner under the same mutex, so the
    // object cannot go away between the test and the post. Qt drops a posted call whose receiver
    // is destroyed before it runs.
    std::lock_guard lock(mutex);
    if (!owner) return;
    MqttClient* client = owner.data();
    QMetaObject::invokeMethod(
        client, [client, priority, text, failure] { client->logReport(priority, text, failure); },
        Qt::QueuedConnection);
}

int MqttClient::Connection::publish(const std::string& topic, const std::string& payload,
                                    bool retain, int qos) {
    // Stays 0 on a refusal, which in unsentState means that nothing is waiting.
    int mid = 0;
    if (mosquitto_publish(mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), qos, retain) != MOSQ_ERR_SUCCESS)
        return 0;
    return mid;
}

// Called for every message sent, configs and availability included; an id that matches no sensor's
// state message changes nothing.
void MqttClient::Connection::onPublish(int mid) {
    std::lock_guard lock(mutex);
    for (Sensor& sensor : sensors)
        if (sensor.unsentState == mid) sensor.unsentState = 0;
}

// The caller must hold the mutex. The pointer is good only until it is released or a sensor is
// added, as the vector may then move its elements.
MqttClient::Connection::Sensor* MqttClient::Connection::find(const RomCode& rom) {
    for (Sensor& sensor : sensors)
        if (sensor.rom == rom) return &sensor;
    return nullptr;
}

// Config and availability are retained and sent with QoS 1. The state is neither, so it goes last,
// and only for a sensor that is online: an old value must not look current.
void MqttClient::Connection::announceSensor(const Sensor& sensor) {
    publish(discoveryTopic(names, sensor.rom), discoveryPayload(names, sensor.rom, sensor.name),
            true, 1);
    publish(sensorAvailabilityTopic(names, sensor.rom), sensor.online ? "online" : "offline", true,
            1);
    if (sensor.latest && sensor.online)
        publish(stateTopic(names, sensor.rom), statePayload(*sensor.latest), false);
}

void MqttClient::Connection::announce() {
    std::vector<Sensor> copy;
    {
        std::lock_guard lock(mutex);
        // Works on a copy so that the mutex is free while several messages per sensor are handed
        // to the library.
        copy = sensors;
    }
    for (const Sensor& sensor : copy) announceSensor(sensor);
}

void MqttClient::Connection::onConnect(int rc) {
    if (rc != 0) {
        report(LogPriority::Warning,
               QStringLiteral("MQTT: %1 refused the connection: %2; trying again")
                   .arg(where, QString::fromUtf8(mosquitto_connack_string(rc))),
               true);
        return;
    }
    {
        // What a lost connection left unsent is gone with it.
        std::lock_guard lock(mutex);
        for (Sensor& sensor : sensors) sensor.unsentState = 0;
    }
    connected = true;
    accepted = true;
    // Subscribed again at each connect, because a clean session leaves no subscriptions at the
    // broker.
    const std::string status = discoveryStatusTopic(names);
    (void)mosquitto_subscribe(mosq, nullptr, status.c_str(), 1);
    publish(availabilityTopic(names), "online", true, 1);
    announce();
    report(LogPriority::Info, QStringLiteral("MQTT connected to %1").arg(where), false);
}

void MqttClient::Connection::onMessage(const mosquitto_message* message) {
    if (!message->topic || discoveryStatusTopic(names) != message->topic) return;
    // The payload is not zero-terminated, so its length has to be used.
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(message->payloadlen));
    // State messages are not retained, so a Home Assistant that has just started would otherwise
    // wait for the next reading.
    if (payload == "online") announce();
}

void MqttClient::Connection::onLog(int level, const char* text) {
    // The level is tested before locking: readingShown() publishes with the mutex held, and the
    // debug line the library logs for that publish comes back here on the same thread, where a
    // second lock would hang.
    if (!(level & MOSQ_LOG_ERR) || !text) return;
    std::lock_guard lock(mutex);
    lastError = text;
}

// Stores the reading first, connected or not, then decides what to send: everything for a new or
// renamed sensor, else "online" if it was lost, and the state if the interval is over.
void MqttClient::readingShown(const ShownReading& reading, const std::string& name) {
    if (!started_) return;
    Connection& c = *connection_;
    bool announceIt = false;
    bool cameBack = false;
    Connection::Sensor copy;
    {
        std::lock_guard lock(c.mutex);
        Connection::Sensor* sensor = c.find(reading.sensor);
        if (!sensor) {
            // The values follow the order of Sensor's fields, so a field added in between must be
            // added here too. unsentState takes its default of 0.
            c.sensors.push_back(Connection::Sensor{reading.sensor, name, std::nullopt, false, {}});
            sensor = &c.sensors.back();
            announceIt = true;
        }
        // A new name is a new config for Home Assistant.
        if (sensor->name != name) announceIt = true;
        cameBack = !sensor->online;
        sensor->name = name;
        sensor->latest = reading;
        sensor->online = true;
        // The decisions below read this copy without the mutex; changes are made on a freshly
        // looked-up sensor.
        copy = *sensor;
    }
    if (!c.connected) return;
    const auto now = std::chrono::steady_clock::now();
    const auto setLastState = [&] {
        std::lock_guard lock(c.mutex);
        if (Connection::Sensor* sensor = c.find(reading.sensor)) sensor->lastState = now;
    };
    if (announceIt) {
        // This sends the state as well, so the interval starts over and nothing more is due for
        // this reading.
        c.announceSensor(copy);
        setLastState();
        return;
    }
    // Sent ahead of the interval test, so a returning sensor is shown as available at once.
    if (cameBack) c.publish(sensorAvailabilityTopic(c.names, reading.sensor), "online", true, 1);
    // Readings come once a second, give or take a tick: the interval's end
    // is met within 150 ms.
    if (now - copy.lastState < std::chrono::milliseconds(c.settings.intervalSeconds * 1000 - 150))
        return;
    // A broker that does not take what was sent gets no backlog: while this
    // sensor's last state message is unsent the next is skipped (it is
    // newer anyway). The other sensors' messages do not hold it up.
    if (copy.unsentState != 0) return;
    std::lock_guard lock(c.mutex);
    Connection::Sensor* sensor = c.find(reading.sensor);
    if (!sensor) return;
    // Set whatever publish() returns: a refused message is not tried again until the next
    // interval.
    sensor->lastState = now;
    // The id is known before the callback that clears it can run: that
    // needs this mutex.
    sensor->unsentState =
        c.publish(stateTopic(c.names, reading.sensor), statePayload(reading), false);
}

void MqttClient::sensorLost() {
    if (!started_) return;
    Connection& c = *connection_;
    std::vector<RomCode> gone;
    {
        std::lock_guard lock(c.mutex);
        for (Connection::Sensor& sensor : c.sensors) {
            if (!sensor.online) continue;
            // The flag changes even while disconnected, so the next announce() reports the sensor
            // as offline. Skipping those already offline keeps repeated calls from publishing
            // again.
            sensor.online = false;
            gone.push_back(sensor.rom);
        }
    }
    if (!c.connected) return;
    for (const RomCode& rom : gone)
        c.publish(sensorAvailabilityTopic(c.names, rom), "offline", true, 1);
}

void MqttClient::sensorLost(const RomCode& rom) {
    if (!started_) return;
    Connection& c = *connection_;
    {
        std::lock_guard lock(c.mutex);
        Connection::Sensor* sensor = c.find(rom);
        if (!sensor || !sensor->online) return;
        sensor->online = false;
    }
    if (c.connected) c.publish(sensorAvailabilityTopic(c.names, rom), "offline", true, 1);
}

}  // namespace thermo
