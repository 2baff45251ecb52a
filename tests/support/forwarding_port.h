#pragma once
// A port that passes every call on to another one, for the test ports that
// change or watch a few of them: each overrides those and calls the
// forwarding one for the rest of the work. The line's rate of the last
// SetModCOM is kept (the slot rate tells a slot from a reset).

#include "link/serial_port.h"

namespace thermo::testing {

class ForwardingPort : public SerialPort {
  public:
    explicit ForwardingPort(SerialPort& inner) : inner_(inner) {}

    bool OpenCOM(const std::string& name) override { return inner_.OpenCOM(name); }
    void CloseCOM() override { inner_.CloseCOM(); }
    bool AccessCOM(const std::string& name) override { return inner_.AccessCOM(name); }
    void SetCOMTo(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                  std::int32_t e) override {
        inner_.SetCOMTo(a, b, c, d, e);
    }
    void SetModCOM(std::int32_t baud, std::int32_t bits, std::int32_t a, std::int32_t b,
                   std::int32_t c, std::int32_t d) override {
        baud_ = baud;
        inner_.SetModCOM(baud, bits, a, b, c, d);
    }
    void PurgeCOM() override { inner_.PurgeCOM(); }
    void TxByteCOM(std::int32_t value) override { inner_.TxByteCOM(value); }
    void RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount, std::int32_t* received) override {
        inner_.RxDataCOM(buffer, maxCount, received);
    }
    void WaitRxCOM(std::int32_t timeoutMs) override { inner_.WaitRxCOM(timeoutMs); }
    bool heldDeviceGone() override { return inner_.heldDeviceGone(); }
    std::uint32_t portSession() const override { return inner_.portSession(); }
    bool portOpen() const override { return inner_.portOpen(); }
    std::optional<SystemError> lastOpenError() const override { return inner_.lastOpenError(); }

  protected:
    std::int32_t lineBaud() const { return baud_; }

  private:
    SerialPort& inner_;
    std::int32_t baud_ = 0;
};

}  // namespace thermo::testing
