#pragma once
// A pseudo-terminal standing in for a serial device: the test keeps the
// master (the far end of the cable) and a descriptor of the slave of its own,
// through which it reads the line settings the port layer set. Closing the
// master hangs the slave up, as unplugging a USB adapter does.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace thermo::testing {

class PtyPair {
  public:
    PtyPair() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        slavePath_ = name;
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
    }
    ~PtyPair() {
        stopEcho();
        closeMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    // The line settings on the slave right now.
    termios lineSettings() const {
        termios tio{};
        ::tcgetattr(slave_, &tio);
        return tio;
    }

    // Sends every byte written by the port layer straight back, as an adapter
    // with nothing on the bus does.
    void startEcho() {
        running_ = true;
        echo_ = std::thread([this] {
            while (running_) {
                pollfd entry{master_, POLLIN, 0};
                if (::poll(&entry, 1, 20) <= 0) continue;
                if ((entry.revents & POLLIN) == 0) {
                    // The layer has no slave open: nothing to answer yet.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                std::uint8_t byte = 0;
                if (::read(master_, &byte, 1) == 1) (void)!::write(master_, &byte, 1);
            }
        });
    }
    void stopEcho() {
        running_ = false;
        if (echo_.joinable()) echo_.join();
    }

    // What the port layer sent, if a byte comes within `timeoutMs`.
    std::optional<std::uint8_t> readSent(int timeoutMs = 2000) {
        pollfd entry{master_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0 || (entry.revents & POLLIN) == 0) return std::nullopt;
        std::uint8_t byte = 0;
        if (::read(master_, &byte, 1) != 1) return std::nullopt;
        return byte;
    }
    void send(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

    // Unplugs the far end: the slave hangs up.
    void closeMaster() {
        stopEcho();
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::atomic<bool> running_{false};
    std::thread echo_;
};

}  // namespace thermo::testing
