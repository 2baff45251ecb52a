// The link, the identification and the measurement cycle fed echo streams
// made of the fuzz input: a simulated adapter and sensor answer every byte as
// the wire would, and the input decides, byte by byte, whether that echo comes,
// is lost, is late (also past its byte's deadline, into the next byte's
// time), is doubled, has its sampled bit flipped or is replaced outright. On
// a manual clock, so a silent port costs no real time.
//
// What must hold: no crash, no hang (every wait ends at its deadline), and no
// temperature on screen unless the nine scratchpad bytes the link received
// carry a right CRC-8 (checked here by a table-driven CRC of its own) and are
// not all zero, and then exactly the temperature those bytes hold.

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "link/one_wire_link.h"
#include "link/serial_port.h"
#include "link/tick_clock.h"
#include "measure/measurement_cycle.h"
#include "measure/wall_clock.h"
#include "measure/weather_file.h"
#include "ports/device_fields.h"
#include "sim/adapter_bus.h"
#include "state/message_boxes.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"

namespace {

using namespace thermo;

// Byte-wise Dallas CRC-8 from its table, built apart from the link's bitwise one.
std::uint8_t tableCrc8(const std::uint8_t* bytes, std::size_t count) {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            std::uint8_t r = static_cast<std::uint8_t>(i);
            for (int b = 0; b < 8; ++b)
                r = (r & 1) ? static_cast<std::uint8_t>((r >> 1) ^ 0x8C) : r >> 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) crc = table[crc ^ bytes[i]];
    return crc;
}

// What the display must read for a sensor's two temperature bytes: whole
// sixteenths to tenths, truncated, the sign shown apart.
QString expectedDisplay(std::uint8_t lsb, std::uint8_t msb) {
    const bool negative = msb > 8;
    std::uint32_t raw = static_cast<std::uint32_t>(msb << 8 | lsb);
    if (negative) raw = 65536u - raw;
    const auto tenths = static_cast<unsigned>(std::floor(((raw * 10u) & 0xFFFFu) / 16.0));
    std::string digits = std::to_string(tenths);
    if (digits.size() < 2) digits = "0" + digits;
    if (negative) digits = "-" + digits;
    digits = std::string(4 - std::min<std::size_t>(4, digits.size()), ' ') +
             digits.substr(digits.size() > 4 ? digits.size() - 4 : 0);
    return QString::fromStdString(digits.substr(0, 3) + "." + digits.substr(3, 1));
}

class FuzzedPort final : public SerialPort {
  public:
    FuzzedPort(FuzzedDataProvider& input, AdapterBus& bus, ManualTickClock& clock)
        : input_(input), bus_(bus), clock_(clock) {}

    bool OpenCOM(const std::string&) override { return true; }
    void CloseCOM() override {}
    bool AccessCOM(const std::string&) override { return true; }
    void SetCOMTo(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void SetModCOM(std::int32_t baud, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t) override {
        baud_ = baud;
        // Each reset and byte exchange begins with its line mode: close the
        // record of the last.
        closeByte();
    }
    void PurgeCOM() override {
        // Only what has arrived is discarded; a late echo turns up afterwards.
        std::erase_if(rx_, [&](const Echo& e) { return !tickLater(e.at, clock_.GetTickCount()); });
    }
    void TxByteCOM(std::int32_t value) override {
        const auto byte = static_cast<std::uint8_t>(value);
        if (baud_ == OneWireLink::kSlotBaud) ++slotsSent_;
        std::optional<std::uint8_t> echo = bus_.exchange(byte, baud_);
        const std::uint32_t now = clock_.GetTickCount();
        const std::uint8_t how =
            input_.remaining_bytes() ? input_.ConsumeIntegral<std::uint8_t>() : 0;
        switch (how >> 5) {
            case 0:
            case 1:
            case 2:
                break;  // as the wire gives it
            case 3:
                echo.reset();  // lost
                break;
            case 4:
                if (echo) *echo ^= 1;  // the sampled bit flipped
                break;
            case 5:
                echo = input_.ConsumeIntegral<std::uint8_t>();  // anything at all
                break;
            case 6:
                if (echo) rx_.push_back({*echo, now});  // doubled
                break;
            case 7:
                // Late, by up to twice the deadline.
                if (echo) rx_.push_back({*echo, now + (how & 0x1F) * 4u});
                return;
        }
        if (echo) rx_.push_back({*echo, now});
    }
    void RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount, std::int32_t* received) override {
        *received = 0;
        if (maxCount < 1 || rx_.empty() || tickLater(rx_.front().at, clock_.GetTickCount())) return;
        *buffer = rx_.front().byte;
        rx_.pop_front();
        *received = 1;
        // Echoes the link drops as owed by an earlier byte are no slot's.
        const bool owed = link_ != nullptr && link_->owedEchoes() > 0;
        if (baud_ == OneWireLink::kSlotBaud && !owed) bits_.push_back((*buffer & 1) != 0);
    }
    void WaitRxCOM(std::int32_t timeoutMs) override {
        const std::uint32_t now = clock_.GetTickCount();
        std::uint32_t step = timeoutMs > 0 ? static_cast<std::uint32_t>(timeoutMs) : 1u;
        if (!rx_.empty() && tickLater(rx_.front().at, now))
            step = std::min(step, rx_.front().at - now);
        clock_.advance(step);
        ++waits_;
    }
    std::optional<SystemError> lastOpenError() const override { return std::nullopt; }

    // The bytes the link's calls returned, as reconstructed from the echoes
    // they took, the call in progress included.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> all = bytes_;
        if (inByte_) appendCall(all);
        return all;
    }
    long waits() const { return waits_; }
    void watch(const OneWireLink& link) { link_ = &link; }

  private:
    struct Echo {
        std::uint8_t byte;
        std::uint32_t at;
    };

    // Each eight sampled bits of a call make a byte; an echo missed makes the
    // link give up on that byte and the rest of its burst, which read 0xFF.
    // A call that could not go out at all returns 0xFF.
    void appendCall(std::vector<std::uint8_t>& out) const {
        const std::size_t count = std::max<std::size_t>(1, slotsSent_ / 8);
        for (std::size_t byte = 0; byte < count; ++byte) {
            if (bits_.size() < 8 * (byte + 1)) {
                out.push_back(0xFF);
                continue;
            }
            std::uint8_t b = 0;
            for (std::size_t i = 0; i < 8; ++i)
                b |= static_cast<std::uint8_t>(bits_[8 * byte + i] << i);
            out.push_back(b);
        }
    }

    void closeByte() {
        if (inByte_) appendCall(bytes_);
        bits_.clear();
        slotsSent_ = 0;
        inByte_ = baud_ == OneWireLink::kSlotBaud;
    }

    FuzzedDataProvider& input_;
    AdapterBus& bus_;
    ManualTickClock& clock_;
    std::int32_t baud_ = 9600;
    std::deque<Echo> rx_;
    std::vector<bool> bits_;
    std::size_t slotsSent_ = 0;
    std::vector<std::uint8_t> bytes_;
    bool inByte_ = false;
    long waits_ = 0;
    const OneWireLink* link_ = nullptr;
};

class NoBoxes final : public MessageBoxes {
  public:
    void showError(const QString&, const QString&, const QString&) override {}
    void setWaitCursor(bool) override {}
};

class StillClock final : public WallClock {
  public:
    CivilTime now() override { return {2005, 3, 9, 9, 5, 0}; }
};

[[noreturn]] void fail(const char* what, const QString& detail) {
    std::fprintf(stderr, "link: %s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    ManualTickClock clock(input.ConsumeIntegral<std::uint32_t>());  // any start, the wrap included
    AdapterBus bus([&] { return clock.GetTickCount(); });
    bus.sensor().setTemperature(input.ConsumeIntegralInRange<int>(-880, 2000) / 16.0);
    FuzzedPort port(input, bus, clock);
    ThermometerState state;
    OneWireLink link(port, clock);
    port.watch(link);
    WindowState window(state);
    StillClock wall;
    WeatherFile weatherFile(window, wall);  // no path: nothing written
    NoBoxes boxes;
    MeasurementCycle cycle(window, state, link, weatherFile, boxes);

    const std::uint32_t started = clock.GetTickCount();
    link.BusReset();
    link.TouchByte(input.ConsumeIntegral<std::uint8_t>());
    identifyIntoWindow(link, window);
    // One reset and one byte exchange are each bounded by their deadline:
    // 50 ms on a link that answers at once, more once its resets measured a
    // latency (the most an eleven-byte burst may wait, as the link stands).
    const auto perCall = [&link] {
        return std::max(OneWireLink::kEchoDeadlineMs,
                        link.allowanceMs(11 * 8, OneWireLink::kSlotBaud)) +
               2;
    };
    const std::uint32_t bound = 22 * perCall();
    if (clock.GetTickCount() - started > bound) fail("identification overran its deadlines", {});

    window.setIntervalText(QStringLiteral("0"));
    for (int tick = 0; tick < 40 && input.remaining_bytes() > 0; ++tick) {
        clock.advance(200);
        const bool readingStep = cycle.CyclePhase() == 4;
        const std::uint32_t before = clock.GetTickCount();
        const std::size_t bytesBefore = port.bytes().size();
        const std::uint32_t callBefore = perCall();
        bool shown = false;
        const QMetaObject::Connection watch = QObject::connect(
            &cycle, &MeasurementCycle::readingAccepted, [&](const ShownReading&) { shown = true; });
        cycle.Timer1Timer();
        QObject::disconnect(watch);
        if (clock.GetTickCount() - before > 11 * std::max(callBefore, perCall()))
            fail("a tick overran its deadlines", QString::number(clock.GetTickCount() - before));
        if (!shown) continue;

        // A reading was shown: it came from the nine bytes this tick read.
        const std::vector<std::uint8_t> bytes = port.bytes();
        if (!readingStep || bytes.size() != bytesBefore + 11)
            fail("a reading shown outside a reading step", window.applicationTitle());
        const std::uint8_t* pad = bytes.data() + bytes.size() - 9;
        if (tableCrc8(pad, 9) != 0)
            fail("a reading shown from a scratchpad with a wrong CRC", window.applicationTitle());
        if (std::all_of(pad, pad + 9, [](std::uint8_t b) { return b == 0; }))
            fail("a reading shown from an all-zero scratchpad", window.applicationTitle());
        const QString want = expectedDisplay(pad[0], pad[1]);
        if (window.applicationTitle() != want + QStringLiteral("°") || window.cellsText() != want)
            fail("the reading shown is not the one received",
                 window.applicationTitle() + QStringLiteral(" / ") + want);
    }
    return 0;
}
