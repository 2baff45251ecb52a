// The real station over ds18b20-sim publishing: the broker's last will when
// the program is killed, --aprs-info while readings come and once they have
// stopped, and the APRS line file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <ctime>
#include <mutex>
#include <regex>
#include <thread>

#include "publish/latest_reading_file.h"
#include "publish/utc_time.h"
#include "tests/publish/broker.h"
#include "tests/sim/sim_process.h"
#include "tests/station/thermometer_process.h"

namespace thermo::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> environment(const TempDir& dir) {
    std::vector<std::string> env{"HOME=" + dir.path(),
                                 "XDG_CONFIG_HOME=" + (dir / "config"),
                                 "XDG_DATA_HOME=" + (dir / "data"),
                                 "XDG_STATE_HOME=" + (dir / "state"),
                                 "XDG_RUNTIME_DIR=" + (dir / "runtime"),
                                 "LANG=C.UTF-8",
                                 "PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

// --aprs-info run as a beacon program runs it: its output and exit status.
std::pair<std::string, int> aprsInfo(const TempDir& dir, const std::string& settings,
                                     const std::string& maxAge) {
    ThermometerProcess info({"--aprs-info", "--max-age", maxAge, "--settings", settings},
                            environment(dir), stationPath());
    std::string out;
    while (const auto line = info.readOutputLine(5s)) out += *line + "\n";
    const auto end = info.stop(0, 10s);
    return {out, end && WIFEXITED(end->status) ? WEXITSTATUS(end->status) : -1};
}

TEST(StationPublishing, LastWillAprsInfoAndTheLineFile) {
    TempDir dir;
    ::mkdir((dir / "runtime").c_str(), 0700);
    Broker broker(dir);
    SimProcess sim({"--temp", "21.4375", "--link", dir / "adapter"});
    const std::string settings = dir / "DS18B20.INI";
    TempDir::write(settings, "[General]\nCOM port=1\n[Ports]\nCOM1=" + (dir / "adapter") +
                                 "\n[MQTT]\nHost=127.0.0.1\nPort=" + std::to_string(broker.port()) +
                                 "\nTopic=test/station\n[APRS]\nLineFile=aprs.txt\n"
                                 "[Metrics]\nFile=ds18b20.prom\n");
    {
        ThermometerProcess station({"--settings", settings}, environment(dir), stationPath());
        ASSERT_TRUE(station.waitForLog("MQTT connected", 15s)) << station.log();
        ASSERT_TRUE(station.waitForLog("first reading on COM1", 15s)) << station.log();
        // The files follow the log line; a loaded machine may take a while.
        const auto written = [&] {
            for (const char* name : {"aprs.txt", "ds18b20.prom"})
                if (!QFile::exists(QString::fromStdString(dir / name))) return false;
            return !QDir(QString::fromStdString(dir / "runtime/ds18b20-thermometer"))
                        .isEmpty(QDir::Files);
        };
        for (int i = 0; i < 100 && !written(); ++i) std::this_thread::sleep_for(100ms);

        const auto [body, status] = aprsInfo(dir, settings, "10");
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(
            std::regex_match(body, std::regex("_[0-9]{8}c\\.\\.\\.s\\.\\.\\.g\\.\\.\\.t070\n")))
            << body;
        EXPECT_EQ(TempDir::read(dir / "aprs.txt"), body);
        EXPECT_NE(
            TempDir::read(dir / "ds18b20.prom")
                .find("ds18b20_temperature_celsius{sensor=\"28A21C5B01000096\",port=\"COM1\"} "
                      "21.4375\n"),
            std::string::npos);
        EXPECT_EQ(broker.subscribe("test/station/status", 1, 5), "test/station/status online\n");

        // Killed: the broker says it for the program.
        station.stop(SIGKILL, 10s);
    }
    EXPECT_EQ(broker.retainedOnceItIs("test/station/status", "offline", 5),
              "test/station/status offline\n");
    // The killed program's file is still there but gets stale: with a
    // minute's age it still passes, and a reading older than the age never
    // would (the age itself is checked in the unit tests).
    EXPECT_EQ(aprsInfo(dir, settings, "1").second, 0);

    // A clean end takes the files along: nothing for a beacon to send.
    {
        ThermometerProcess station({"--settings", settings}, environment(dir), stationPath());
        ASSERT_TRUE(station.waitForLog("first reading on COM1", 15s)) << station.log();
        // Written right after the log line.
        for (int i = 0; i < 50 && !QFile::exists(QString::fromStdString(dir / "aprs.txt")); ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(dir / "aprs.txt")));
        station.stop(SIGTERM, 10s);
    }
    const auto [none, status] = aprsInfo(dir, settings, "10");
    EXPECT_EQ(none, "");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir / "aprs.txt")));
}

// Bad [MQTT] input: one clear log line each, and the station measures on.
TEST(StationPublishing, BadMqttSettingsAreALogLineAndTheStationMeasuresOn) {
    struct Case {
        const char* name;
        std::string mqtt;
        const char* line;
    } cases[] = {
        {"bad port", "Host=127.0.0.1\nPort=eighteen\n",
         "MQTT off: \\[MQTT\\] Port \"eighteen\" is not a port number"},
        {"missing password file", "Host=127.0.0.1\nUser=wx\nPasswordFile=none.pw\n",
         "MQTT off: open password file .*none.pw"},
        {"nothing listening", "Host=127.0.0.1\nPort=" + std::to_string(freeLoopbackPort()) + "\n",
         "MQTT: no connection to 127.0.0.1:[0-9]+: Connection refused; trying again"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ::mkdir((dir / "runtime").c_str(), 0700);
        SimProcess sim({"--temp", "21.4375", "--link", dir / "adapter"});
        const std::string settings = dir / "DS18B20.INI";
        TempDir::write(settings, "[General]\nCOM port=1\n[Ports]\nCOM1=" + (dir / "adapter") +
                                     "\n[MQTT]\n" + c.mqtt);
        ThermometerProcess station({"--settings", settings}, environment(dir), stationPath());
        EXPECT_TRUE(station.waitForLog("first reading on COM1", 15s)) << c.name << station.log();
        EXPECT_TRUE(std::regex_search(station.log(), std::regex(c.line)))
            << c.name << station.log();
        station.stop(SIGTERM, 10s);
    }
}

}  // namespace
}  // namespace thermo::testing

namespace thermo::testing {
namespace {

// An APRS-IS server as direwolf's IGate sees one: it takes the login,
// answers it as verified, and keeps every line that comes after.
class AprsIsStandIn {
  public:
    AprsIsStandIn() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // direwolf takes IGate ports up to 49151 only, below the kernel's
        // ephemeral range.
        for (int k = 0; k < 1000 && port_ == 0; ++k) {
            const int candidate = 20000 + (::getpid() * 7 + k * 131) % 29000;
            address.sin_port = htons(static_cast<std::uint16_t>(candidate));
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                port_ = candidate;
        }
        ::listen(fd_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~AprsIsStandIn() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        if (peer_ >= 0) ::close(peer_);
    }
    int port() const { return port_; }
    // The packets received (login and comments left out).
    std::vector<std::string> packets() {
        std::lock_guard lock(mutex_);
        return packets_;
    }

  private:
    void serve() {
        peer_ = ::accept(fd_, nullptr, nullptr);
        if (peer_ < 0) return;
        const std::string hello = "# stand-in\r\n";
        (void)!::write(peer_, hello.data(), hello.size());
        std::string buffer;
        char chunk[512];
        while (!stop_) {
            const ssize_t n = ::read(peer_, chunk, sizeof chunk);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.rfind("user ", 0) == 0) {
                    const std::string answer = "# logresp N0CALL-13 verified, server TEST\r\n";
                    (void)!::write(peer_, answer.data(), answer.size());
                } else if (!line.empty() && line[0] != '#') {
                    std::lock_guard lock(mutex_);
                    packets_.push_back(line);
                }
            }
        }
    }

    int fd_ = -1;
    int peer_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> packets_;
    std::thread thread_;
};

// direwolf without a sound card: "ADEVICE stdin null" reads its audio from
// standard input, which stays open (and silent) until the end.
class Direwolf {
  public:
    Direwolf(const std::string& config, const std::vector<std::string>& environment,
             const std::string& log) {
        int in[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            std::vector<char*> envp;
            for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            const char* argv[] = {"direwolf", "-t", "0", "-c", config.c_str(), nullptr};
            ::execve("/usr/bin/direwolf", const_cast<char**>(argv), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        input_ = in[1];
    }
    ~Direwolf() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::close(input_);
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// The README's CBEACON line, with this test's paths: the beacon carries the
// station's body while readings come, and none goes out once the latest
// reading is older than the age.
TEST(StationPublishing, DirewolfBeaconsTheBodyAndNothingStale) {
    if (::access("/usr/bin/direwolf", X_OK) != 0) GTEST_SKIP() << "direwolf is not installed";
    TempDir dir;
    ::mkdir((dir / "runtime").c_str(), 0700);
    SimProcess sim({"--temp", "21.4375", "--link", dir / "adapter"});
    const std::string settings = dir / "DS18B20.INI";
    TempDir::write(settings, "[General]\nCOM port=1\n[Ports]\nCOM1=" + (dir / "adapter") + "\n");
    ThermometerProcess station({"--settings", settings}, environment(dir), stationPath());
    ASSERT_TRUE(station.waitForLog("first reading on COM1", 15s)) << station.log();

    AprsIsStandIn server;
    const std::string infocmd = stationPath() + " --aprs-info --settings " + settings;
    TempDir::write(dir / "direwolf.conf",
                   "ADEVICE stdin null\nCHANNEL 0\nMYCALL N0CALL-13\nAGWPORT 0\nKISSPORT 0\n"
                   "IGSERVER 127.0.0.1:" +
                       std::to_string(server.port()) +
                       "\nIGLOGIN N0CALL-13 13023\n"
                       "CBEACON SENDTO=IG DELAY=0:01 EVERY=0:02 INFOCMD=\"" +
                       infocmd + "\"\n");
    Direwolf direwolf(dir / "direwolf.conf", environment(dir), dir / "direwolf.log");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (server.packets().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    const std::vector<std::string> sent = server.packets();
    ASSERT_GE(sent.size(), 2u) << TempDir::read(dir / "direwolf.log");
    for (const std::string& packet : sent)
        EXPECT_TRUE(std::regex_match(
            packet,
            std::regex("N0CALL-13>APDW[0-9]+,.*:_[0-9]{8}c\\.\\.\\.s\\.\\.\\.g\\.\\.\\.t070")))
            << packet;

    // The sensor gone past the age: the station (killed, so its file stays)
    // left a reading eleven minutes old.
    station.stop(SIGKILL, 10s);
    const std::string path = dir / "runtime/ds18b20-thermometer/" +
                             TempDir::entries(dir / "runtime/ds18b20-thermometer").at(0);
    ShownReading old;
    old.rawSixteenths = 343;
    old.sensor = {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
    old.port = 1;
    old.time = utcTimeOf(static_cast<std::int64_t>(std::time(nullptr)) - 11 * 60);
    TempDir::write(path, latestReadingText(old));
    std::this_thread::sleep_for(1s);
    const std::size_t before = server.packets().size();
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(server.packets().size(), before) << server.packets().back();
}

}  // namespace
}  // namespace thermo::testing
