#pragma once
// The serial port layer over the simulated adapter, in process, on a manual
// clock: what the tests drive the link, the cycle and the port logic through.
// Echoes arrive after an optional latency on that clock, counted from when
// their byte was sent, so the bytes of a burst come back together. PurgeCOM
// discards only those that have arrived, so a late echo turns up after the
// purge as it would from a slow adapter. WaitRxCOM moves the clock forward to the next
// echo or by the whole timeout, so a silent adapter costs the test no real
// time.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "link/tick_clock.h"
#include "sim/adapter_bus.h"

namespace thermo {

class SimulatedPort final : public SerialPort {
  public:
    // A port held by another program, or missing altogether.
    enum class Availability { Free, Busy, Missing };

    struct Counters {
        int opens = 0;
        int closes = 0;
        int bytesSent = 0;
        int resets = 0;  // bytes sent at 9600 baud
        int waits = 0;   // WaitRxCOM calls
    };

    SimulatedPort(AdapterBus& bus, ManualTickClock& clock);

    // COM1 is free at start; every other name is missing.
    void setAvailability(const std::string& name, Availability availability);
    void setEchoLatencyMs(std::uint32_t ms) {
        latencyMs_ = ms;
        latencyTurns_.clear();
    }
    // A latency that changes between bursts: each line-mode setting (every
    // reset and every byte starts with one) takes the next of `ms` in turn.
    void setEchoLatencyTurns(std::vector<std::uint32_t> ms) {
        latencyTurns_ = std::move(ms);
        nextTurn_ = 0;
    }

    bool isOpen() const { return open_.has_value(); }
    std::string openName() const { return open_.value_or(std::string()); }
    std::int32_t baud() const { return baud_; }
    const Counters& counters() const { return counters_; }
    // The bytes sent since the last clearSent(), in order.
    const std::vector<std::uint8_t>& sent() const { return sent_; }
    void clearSent() { sent_.clear(); }

    [[nodiscard]] bool OpenCOM(const std::string& name) override;
    void CloseCOM() override;
    [[nodiscard]] bool AccessCOM(const std::string& name) override;
    void SetCOMTo(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override;
    void SetModCOM(std::int32_t baud, std::int32_t dataBits, std::int32_t, std::int32_t,
                   std::int32_t, std::int32_t) override;
    void PurgeCOM() override;
    void TxByteCOM(std::int32_t value) override;
    void RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount, std::int32_t* received) override;
    void WaitRxCOM(std::int32_t timeoutMs) override;
    std::uint32_t portSession() const override { return session_; }
    bool portOpen() const override { return isOpen(); }
    std::optional<SystemError> lastOpenError() const override { return lastError_; }

  private:
    struct Echo {
        std::uint8_t byte;
        std::uint32_t arrivesAt;
    };

    Availability availability(const std::string& name) const;

    AdapterBus& bus_;
    ManualTickClock& clock_;
    std::map<std::string, Availability> ports_;
    std::optional<std::string> open_;
    std::optional<SystemError> lastError_;
    std::int32_t baud_ = 9600;
    std::int32_t dataBits_ = 8;
    std::uint32_t latencyMs_ = 0;
    std::vector<std::uint32_t> latencyTurns_;
    std::size_t nextTurn_ = 0;
    std::deque<Echo> rx_;
    std::vector<std::uint8_t> sent_;
    Counters counters_;
    std::uint32_t session_ = 0;
};

}  // namespace thermo
