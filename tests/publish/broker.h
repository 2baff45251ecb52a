#pragma once
// A private mosquitto broker on a loopback port, started by the test with a
// configuration of its own (no system service, no files outside the test's
// folder), and mosquitto_sub as Home Assistant's stand-in.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace thermo::testing {

// A loopback port nobody listens on right now.
inline int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

class Broker {
  public:
    // `extra` lines go into the listener's configuration (TLS, passwords).
    explicit Broker(const TempDir& dir, std::vector<std::string> extra = {})
        : config_(dir / "mosquitto.conf"), log_(dir / "mosquitto.log"), port_(freeLoopbackPort()) {
        std::string text = "per_listener_settings false\nlistener " + std::to_string(port_) +
                           " 127.0.0.1\npersistence false\nlog_dest stderr\n";
        bool auth = false;
        for (const std::string& line : extra) {
            text += line + "\n";
            auth = auth || line.rfind("password_file", 0) == 0;
        }
        if (!auth) text += "allow_anonymous true\n";
        // Started as root it would become the user "mosquitto", who may not
        // read the test's folder.
        if (::getuid() == 0) text += "user root\n";
        TempDir::write(config_, text);
        start();
    }
    ~Broker() { stop(); }

    int port() const { return port_; }
    const std::string& logPath() const { return log_; }

    void start() {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen(log_.c_str(), "a", stderr);
            std::freopen("/dev/null", "w", stdout);
            ::execlp("mosquitto", "mosquitto", "-c", config_.c_str(), nullptr);
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!listening(port_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // What mosquitto_sub prints ("topic payload" lines, -v) for `topic`:
    // at most `count` messages, waiting at most `seconds`.
    std::string subscribe(const std::string& topic, int count, int seconds,
                          const std::string& options = "") const {
        return runShellCommand("mosquitto_sub -h 127.0.0.1 -p " + std::to_string(port_) + " " +
                               options + " -v -t '" + topic + "' -C " + std::to_string(count) +
                               " -W " + std::to_string(seconds));
    }
    // The retained message on `topic`, asked again until it is `payload` or
    // `seconds` have passed: a client publishes from its own thread, so a
    // change it was just told of may not have reached the broker yet.
    std::string retainedOnceItIs(const std::string& topic, const std::string& payload,
                                 int seconds) const {
        const std::string wanted = topic + " " + payload + "\n";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string seen;
        do {
            seen = subscribe(topic, 1, 1);
            if (seen == wanted) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return seen;
    }
    void publish(const std::string& topic, const std::string& payload, bool retain = false) const {
        runShellCommand("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(port_) + " -t '" + topic +
                        "' -m '" + payload + "'" + (retain ? " -r" : ""));
    }

  private:
    std::string config_;
    std::string log_;
    int port_;
    pid_t pid_ = -1;
};

}  // namespace thermo::testing
