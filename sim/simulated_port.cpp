/*
 * Passes each sent byte to the bus at the current baud rate and data bits, and queues the echo, if
 * there is one, with the tick at which it arrives. Reads and purges take from the front of that
 * queue what the clock has already reached, and waiting moves the clock. A successful open and
 * every close empty the queue and advance the session number. Line settings and sends are ignored
 * while no port is open, so a caller opens first, then sets the mode, then sends.
 */
#include "sim/simulated_port.h"

#include <cerrno>

namespace thermo {

SimulatedPort::SimulatedPort(AdapterBus& bus, ManualTickClock& clock) : bus_(bus), clock_(clock) {
    ports_["COM1"] = Availability::Free;
}

void SimulatedPort::setAvailability(const std::string& name, Availability availability) {
    ports_[name] = availability;
}

SimulatedPort::Availability SimulatedPort::availability(const std::string& name) const {
    const auto it = ports_.find(name);
    return it == ports_.end() ? Availability::Missing : it->second;
}

bool SimulatedPort::OpenCOM(const std::string& name) {
    // Counts attempts, so refused opens are included.
    ++counters_.opens;
    switch (availability(name)) {
        case Availability::Free:
            if (open_) break;  // a second open without a close: refused like a held port
            open_ = name;
            ++session_;
            lastError_.reset();
            rx_.clear();
            return true;
        case Availability::Busy:
            lastError_ = systemErrorFromErrno(EBUSY, "open " + name);
            return false;
        case Availability::Missing:
            lastError_ = systemErrorFromErrno(ENOENT, "open " + name);
            return false;
    }
    lastError_ = systemErrorFromErrno(EBUSY, "open " + name);
    return false;
}

void SimulatedPort::CloseCOM() {
    ++counters_.closes;
    open_.reset();
    ++session_;
    rx_.clear();
}

bool SimulatedPort::AccessCOM(const std::string& name) {
    // Opening does not change the entry in `ports_`, which still says Free, so the port's own hold
    // needs this separate test.
    if (open_ && *open_ == name) return false;  // held by this copy
    return availability(name) == Availability::Free;
}

void SimulatedPort::SetCOMTo(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
}

void SimulatedPort::SetModCOM(std::int32_t baud, std::int32_t dataBits, std::int32_t, std::int32_t,
                              std::int32_t, std::int32_t) {
    if (!open_) return;
    baud_ = baud;
    dataBits_ = dataBits;
    // The index only grows and the remainder wraps it: turns of 5 and 20 give 5, 20, 5. Echoes
    // already queued keep their arrival tick.
    if (!latencyTurns_.empty()) latencyMs_ = latencyTurns_[nextTurn_++ % latencyTurns_.size()];
}

void SimulatedPort::PurgeCOM() {
    if (!open_) return;
    // Only what has arrived can be discarded: a late echo still on its way
    // turns up after the purge, as it would from a slow adapter.
    const std::uint32_t now = clock_.GetTickCount();
    while (!rx_.empty() && !tickLater(rx_.front().arrivesAt, now)) rx_.pop_front();
}

void SimulatedPort::TxByteCOM(std::int32_t value) {
    if (!open_) return;
    const auto byte = static_cast<std::uint8_t>(value & 0xFF);
    ++counters_.bytesSent;
    if (baud_ == 9600) ++counters_.resets;
    sent_.push_back(byte);
    // A byte without an echo queues nothing, so the reader sees silence. Sent at tick 1000 with a
    // latency of 15, an echo arrives at 1015.
    if (const auto echo = bus_.exchange(byte, baud_, dataBits_))
        rx_.push_back({*echo, clock_.GetTickCount() + latencyMs_});
}

void SimulatedPort::RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount, std::int32_t* received) {
    *received = 0;
    if (!open_) return;
    // All that have arrived, up to the count asked for.
    while (*received < maxCount && !rx_.empty() &&
           !tickLater(rx_.front().arrivesAt, clock_.GetTickCount())) {
        buffer[(*received)++] = rx_.front().byte;
        rx_.pop_front();
    }
}

void SimulatedPort::WaitRxCOM(std::int32_t timeoutMs) {
    ++counters_.waits;
    if (timeoutMs <= 0) return;
    const std::uint32_t now = clock_.GetTickCount();
    const std::uint32_t until = now + static_cast<std::uint32_t>(timeoutMs);
    if (open_ && !rx_.empty()) {
        const std::uint32_t arrives = rx_.front().arrivesAt;
        if (!tickLater(arrives, now)) return;  // already there
        // Waiting 50 from tick 100, an echo due at 120 stops the clock at 120; one due at 170
        // stays queued and the clock goes to 150.
        if (!tickLater(arrives, until)) {
            clock_.set(arrives);
            return;
        }
    }
    clock_.set(until);
}

}  // namespace thermo
