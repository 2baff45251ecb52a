#pragma once
// A port that passes every call on to another one, remembers the threads it
// was called from, and can hold the caller at its next byte until the test
// lets it go: a bus job that takes as long as the test wants.

#include <QThread>
#include <condition_variable>
#include <mutex>
#include <set>

#include "link/serial_port.h"

namespace thermo::testing {

class GatedPort final : public SerialPort {
  public:
    explicit GatedPort(SerialPort& inner) : inner_(inner) {}

    // The next TxByteCOM waits until release().
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits until a caller is held at the gate.
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_; });
    }
    // Threads every call but moveToThread came from.
    std::set<QThread*> callers() const {
        std::lock_guard lock(mutex_);
        return callers_;
    }

    bool OpenCOM(const std::string& name) override { return called(), inner_.OpenCOM(name); }
    void CloseCOM() override { called(), inner_.CloseCOM(); }
    bool AccessCOM(const std::string& name) override { return called(), inner_.AccessCOM(name); }
    void SetCOMTo(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                  std::int32_t e) override {
        called(), inner_.SetCOMTo(a, b, c, d, e);
    }
    void SetModCOM(std::int32_t baud, std::int32_t dataBits, std::int32_t a, std::int32_t b,
                   std::int32_t c, std::int32_t d) override {
        called(), inner_.SetModCOM(baud, dataBits, a, b, c, d);
    }
    void PurgeCOM() override { called(), inner_.PurgeCOM(); }
    void TxByteCOM(std::int32_t value) override {
        called();
        {
            std::unique_lock lock(mutex_);
            waiting_ = held_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
            waiting_ = false;
        }
        inner_.TxByteCOM(value);
    }
    void RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount, std::int32_t* received) override {
        called(), inner_.RxDataCOM(buffer, maxCount, received);
    }
    void WaitRxCOM(std::int32_t timeoutMs) override { called(), inner_.WaitRxCOM(timeoutMs); }
    void waitEchoes(std::int32_t count, std::int32_t timeoutMs) override {
        called(), inner_.waitEchoes(count, timeoutMs);
    }
    bool heldDeviceGone() override { return called(), inner_.heldDeviceGone(); }
    std::uint32_t portSession() const override { return inner_.portSession(); }
    std::optional<SystemError> lastOpenError() const override { return inner_.lastOpenError(); }

  private:
    void called() {
        std::lock_guard lock(mutex_);
        callers_.insert(QThread::currentThread());
    }

    SerialPort& inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool waiting_ = false;
    std::set<QThread*> callers_;
};

}  // namespace thermo::testing
