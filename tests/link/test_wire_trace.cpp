// What goes out on the wire for an identification and for one reading, byte
// by byte with the rate each was sent at: however the link groups its calls
// into bursts, the sensor must see exactly this traffic.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ports/device_fields.h"
#include "tests/measure/measure_fixture.h"
#include "tests/support/forwarding_port.h"

namespace thermo {
namespace {

// A port that writes down every byte with the rate it went out at, over the
// simulated adapter.
class TracingPort final : public testing::ForwardingPort {
  public:
    using ForwardingPort::ForwardingPort;
    std::vector<std::string> wire;

    void TxByteCOM(std::int32_t value) override {
        char text[16];
        std::snprintf(text, sizeof text, "%02X@%d", static_cast<unsigned>(value & 0xFF),
                      static_cast<int>(lineBaud()));
        wire.emplace_back(text);
        ForwardingPort::TxByteCOM(value);
    }
};

// The wire as the commands make it: "R" a reset byte, a value its eight
// slots least significant bit first.
std::vector<std::string> expectedWire(const std::vector<int>& commands) {
    std::vector<std::string> wire;
    for (const int command : commands) {
        if (command < 0) {
            wire.emplace_back("F0@9600");
            continue;
        }
        for (int bit = 0; bit < 8; ++bit)
            wire.emplace_back(((command >> bit) & 1) ? "FF@115200" : "00@115200");
    }
    return wire;
}

constexpr int R = -1;

struct TracedCycle : testing::SimulatedLink {
    TracingPort tracing{port};
    OneWireLink traced{tracing, clock};
    WindowState window{state};
    testing::ScriptedWallClock wall;
    WeatherFile weatherFile{window, wall};
    testing::RecordingBoxes boxes;
    MeasurementCycle cycle{window, state, traced, weatherFile, boxes};
    TracedCycle() { bus.sensor().setTemperature(21.5); }
};

TEST(WireTrace, IdentificationSendsTheSameBytes) {
    for (const std::uint32_t latency : {0u, 16u, 40u, 100u, 800u}) {
        SCOPED_TRACE(latency);
        TracedCycle t;
        t.port.setEchoLatencyMs(latency);
        ASSERT_TRUE(identifyIntoWindow(t.traced, t.window));
        EXPECT_EQ(t.window.ecrc(), QStringLiteral("OK"));
        EXPECT_EQ(t.tracing.wire,
                  expectedWire({R, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                R, 0xCC, 0xB8, R,    0xCC, 0xBE, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
}

TEST(WireTrace, AReadingSendsTheSameBytes) {
    for (const std::uint32_t latency : {0u, 16u, 40u, 100u, 800u}) {
        SCOPED_TRACE(latency);
        TracedCycle t;
        t.port.setEchoLatencyMs(latency);
        ASSERT_TRUE(identifyIntoWindow(t.traced, t.window));
        t.tracing.wire.clear();
        do {
            t.clock.advance(200);
            t.cycle.Timer1Timer();
        } while (t.cycle.CyclePhase() != 0);
        EXPECT_EQ(t.window.applicationTitle(), QStringLiteral(" 21.5°"));
        // The first cycle after identification also leaves its marker in TH
        // (the block read, written back with the marker, read again) and asks
        // how the sensor is powered; the read slots after CONVERT T tell
        // whether the conversion is done before the block is read.
        constexpr int F = 0xFF;
        EXPECT_EQ(
            t.tracing.wire,
            expectedWire({R, R,    0xCC, 0xBE, F,    F,    F, F, F, F, F, F, F,  // the block
                          R, 0xCC, 0x4E, 0xA5, 0x46, 0x7F,                       // the marker
                          R, 0xCC, 0xBE, F,    F,    F,    F, F, F, F, F, F,     // read back
                          R, 0xCC, 0xB4, F,                                      // the supply
                          R, 0xCC, 0x44,                                         // CONVERT T
                          F,                                                     // done?
                          R, 0xCC, 0xBE, F,    F,    F,    F, F, F, F, F, F}));  // the reading

        // Every cycle after it: the conversion, whether it is done, the block.
        for (int cycle = 0; cycle < 2; ++cycle) {
            t.tracing.wire.clear();
            do {
                t.clock.advance(200);
                t.cycle.Timer1Timer();
            } while (t.cycle.CyclePhase() != 0);
            EXPECT_EQ(t.window.applicationTitle(), QStringLiteral(" 21.5°"));
            EXPECT_EQ(t.tracing.wire,
                      expectedWire({R, 0xCC, 0x44, F, R, 0xCC, 0xBE, F, F, F, F, F, F, F, F, F}))
                << cycle;
        }
    }
}

}  // namespace
}  // namespace thermo
