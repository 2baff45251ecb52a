#pragma once
// A port whose echoes a test decides byte by byte, on a manual clock, with a
// log of every call: for the cases no honest bus produces on demand (an echo
// lost in the fourth slot, an echo of exactly 0x80, one arriving exactly at
// the deadline).

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "link/tick_clock.h"

namespace thermo::testing {

struct ScriptedEcho {
    std::optional<std::uint8_t> byte;  // none: the echo never comes
    std::uint32_t latencyMs = 0;
};

class ScriptedPort final : public SerialPort {
  public:
    using Script = std::function<ScriptedEcho(std::uint8_t sent, std::int32_t baud)>;

    ScriptedPort(ManualTickClock& clock, Script script)
        : clock_(clock), script_(std::move(script)) {}

    std::vector<std::string> log;
    std::vector<std::uint8_t> sent;

    bool OpenCOM(const std::string& name) override {
        log.push_back("OpenCOM " + name);
        open_ = true;
        return true;
    }
    void CloseCOM() override {
        log.push_back("CloseCOM");
        open_ = false;
    }
    bool AccessCOM(const std::string&) override { return !open_; }
    void SetCOMTo(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void SetModCOM(std::int32_t baud, std::int32_t bits, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t) override {
        log.push_back("SetModCOM " + std::to_string(baud) + " " + std::to_string(bits));
        baud_ = baud;
    }
    void PurgeCOM() override {
        log.push_back("PurgeCOM");
        // Only what has arrived: a late echo turns up after the purge.
        while (!pending_.empty() && !tickLater(pending_.front().at, clock_.GetTickCount()))
            pending_.pop_front();
    }
    void TxByteCOM(std::int32_t value) override {
        const auto byte = static_cast<std::uint8_t>(value);
        log.push_back("TxByteCOM " + std::to_string(byte));
        sent.push_back(byte);
        const ScriptedEcho echo = script_(byte, baud_);
        if (echo.byte) pending_.push_back({*echo.byte, clock_.GetTickCount() + echo.latencyMs});
    }
    void RxDataCOM(std::uint8_t* buffer, std::int32_t, std::int32_t* received) override {
        *received = 0;
        if (pending_.empty() || tickLater(pending_.front().at, clock_.GetTickCount())) return;
        *buffer = pending_.front().byte;
        pending_.pop_front();
        *received = 1;
    }
    void WaitRxCOM(std::int32_t timeoutMs) override {
        const std::uint32_t until = clock_.GetTickCount() + static_cast<std::uint32_t>(timeoutMs);
        if (!pending_.empty() && !tickLater(pending_.front().at, until)) {
            if (tickLater(pending_.front().at, clock_.GetTickCount()))
                clock_.set(pending_.front().at);
            return;
        }
        clock_.set(until);
    }
    std::optional<SystemError> lastOpenError() const override { return std::nullopt; }

  private:
    struct Pending {
        std::uint8_t byte;
        std::uint32_t at;
    };
    ManualTickClock& clock_;
    Script script_;
    std::int32_t baud_ = 0;
    bool open_ = false;
    std::deque<Pending> pending_;
};

// Echoes every byte as sent, at once: a bus with nobody on it but the master.
inline ScriptedEcho echoAsSent(std::uint8_t sent, std::int32_t) { return {sent, 0}; }

}  // namespace thermo::testing
