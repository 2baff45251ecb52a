// The link's deadline follows the echo latency the resets measure: slow
// links (USB, a network serial server, Bluetooth) identify the sensor and
// read it, a silent adapter is still given up on soon after its echo was due,
// and a link that gets faster or slower is followed. On the manual clock of
// the in-process simulator, whose echoes come exactly one latency after
// their burst.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "link/crc8.h"
#include "link/identify.h"
#include "tests/link/sim_fixture.h"

namespace thermo {
namespace {

const RomCode kRom = {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};

// Identification as the port logic retries it: every 5 s until found.
int identifyWithRetries(testing::SimulatedLink& t, Identification& found, int attempts = 4) {
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        found = IdentifyDevice(t.link);
        if (found.presence) return attempt;
        t.clock.advance(5000);
    }
    return 0;
}

// One reading's bus work in bursts: the conversion, its wait, the read.
struct Reading {
    bool ok = false;
    std::uint32_t busMs = 0;  // clock time spent on the bus
    std::array<std::uint8_t, 9> pad{};
};

Reading readOnce(testing::SimulatedLink& t) {
    Reading r;
    const std::uint32_t start = t.clock.GetTickCount();
    if (!t.link.BusReset()) return r;
    std::array<std::uint8_t, 2> convert = {0xCC, 0x44};
    t.link.touchBytes(convert);
    const std::uint32_t converted = t.clock.GetTickCount();
    t.clock.advance(600);
    if (!t.link.BusReset()) return r;
    std::array<std::uint8_t, 11> read{};
    read.fill(0xFF);
    read[0] = 0xCC;
    read[1] = 0xBE;
    t.link.touchBytes(read);
    r.busMs = (t.clock.GetTickCount() - converted) + (converted - start) - 600;
    std::copy(read.begin() + 2, read.end(), r.pad.begin());
    r.ok = convert[1] == 0x44 && crc8(r.pad) == 0 && r.pad[4] == 0x7F;
    return r;
}

TEST(DeadlineFollowsTheLink, IdentifiesAndReadsAtEveryLatencyUpTo800Ms) {
    for (const std::uint32_t latency : {0u, 2u, 16u, 40u, 50u, 80u, 100u, 200u, 400u, 800u}) {
        SCOPED_TRACE(latency);
        testing::SimulatedLink t;
        t.bus.sensor().setTemperature(21.5);
        t.port.setEchoLatencyMs(latency);
        Identification found;
        const int attempts = identifyWithRetries(t, found);
        // A fresh port's first reset waits for the slowest link followed
        // and measures this one: found at the first try.
        EXPECT_EQ(attempts, 1);
        EXPECT_EQ(found.rom, kRom);
        EXPECT_TRUE(found.romCrcOk);
        EXPECT_EQ(t.link.echoLatencyMs(), latency);
        for (int i = 0; i < 5; ++i) {
            const Reading r = readOnce(t);
            EXPECT_TRUE(r.ok) << i;
            // One latency per burst, never a deadline run out.
            EXPECT_EQ(r.busMs, 4 * latency) << i;
        }
    }
}

TEST(DeadlineFollowsTheLink, AFreshPortFindsTheSensorAtItsFirstResetAndMeasuresItsOwnLatency) {
    // Each port opened after the last one's link was followed: the new
    // port's latency replaces the old one's, faster or slower.
    const std::uint32_t latencies[] = {100, 800, 16, 400, 0, 200, 50, 800};
    testing::SimulatedLink t;
    t.bus.sensor().setTemperature(21.5);
    for (const std::uint32_t latency : latencies) {
        SCOPED_TRACE(latency);
        t.port.CloseCOM();
        ASSERT_TRUE(t.port.OpenCOM("COM1"));
        t.port.setEchoLatencyMs(latency);
        const std::uint32_t start = t.clock.GetTickCount();
        const Identification found = IdentifyDevice(t.link);
        EXPECT_TRUE(found.presence);
        EXPECT_EQ(found.rom, kRom);
        EXPECT_TRUE(found.romCrcOk);
        EXPECT_EQ(t.link.echoLatencyMs(), latency);
        // Three resets and three bursts, each one latency: no deadline run
        // out on the way.
        EXPECT_EQ(t.clock.GetTickCount() - start, 6 * latency);
        const Reading r = readOnce(t);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.busMs, 4 * latency);
    }
}

TEST(DeadlineFollowsTheLink, ASilentAdapterCostsOneLongWaitPerOpening) {
    // What finding an absent adapter costs: the fresh port's first reset
    // waits for the slowest link followed; the quiet retries on the held
    // port then cost a local port's 50 ms, until the port is opened again.
    const std::uint32_t longest = OneWireLink::kMaxLatencyMs + OneWireLink::kLateEchoMs + 2 + 1;
    testing::SimulatedLink t;
    t.bus.faults().noAdapter = true;
    for (int opening = 0; opening < 2; ++opening) {
        t.port.CloseCOM();
        ASSERT_TRUE(t.port.OpenCOM("COM1"));
        for (int retry = 0; retry < 4; ++retry) {
            SCOPED_TRACE(::testing::Message() << "opening " << opening << ", retry " << retry);
            const std::uint32_t start = t.clock.GetTickCount();
            EXPECT_FALSE(IdentifyDevice(t.link).presence);
            const std::uint32_t took = t.clock.GetTickCount() - start;
            EXPECT_GE(took, retry == 0 ? longest - 2 : 50u);
            EXPECT_LE(took, retry == 0 ? longest : 51u);
            t.clock.advance(5000);
        }
    }
    // With no port open nothing can answer: no long wait for it.
    t.port.CloseCOM();
    const std::uint32_t start = t.clock.GetTickCount();
    EXPECT_FALSE(t.link.BusReset());
    EXPECT_LE(t.clock.GetTickCount() - start, 51u);
    // Plugged in behind a slow link, the adapter is found on the next opening.
    t.bus.faults().noAdapter = false;
    t.port.setEchoLatencyMs(800);
    ASSERT_TRUE(t.port.OpenCOM("COM1"));
    EXPECT_TRUE(IdentifyDevice(t.link).presence);
    EXPECT_EQ(t.link.echoLatencyMs(), 800u);
}

TEST(DeadlineFollowsTheLink, ASilentAdapterIsGivenUpOnSoonAfterItsEchoWasDue) {
    for (const std::uint32_t latency : {0u, 16u, 40u, 100u, 400u, 800u}) {
        SCOPED_TRACE(latency);
        testing::SimulatedLink t;
        t.port.setEchoLatencyMs(latency);
        Identification found;
        ASSERT_GT(identifyWithRetries(t, found), 0);
        t.bus.faults().noAdapter = true;
        for (int call = 0; call < 3; ++call) {
            std::uint32_t start = t.clock.GetTickCount();
            EXPECT_FALSE(t.link.BusReset());
            const std::uint32_t reset = t.clock.GetTickCount() - start;
            t.clock.advance(200);
            start = t.clock.GetTickCount();
            std::array<std::uint8_t, 11> read{};
            read.fill(0xFF);
            t.link.touchBytes(read);
            const std::uint32_t burst = t.clock.GetTickCount() - start;
            EXPECT_EQ(read, (std::array<std::uint8_t, 11>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF}));
            // Its echo was due one latency (and the wire time) after the
            // burst: about 100 ms later at most the call gives up, and never
            // sooner than the 50 ms of a local port.
            for (const std::uint32_t took : {reset, burst}) {
                EXPECT_GE(took, std::min(latency, 50u)) << call;
                EXPECT_LE(took, std::max(latency + 10 + 101, 51u)) << call;
            }
            t.clock.advance(200);
        }
    }
}

TEST(DeadlineFollowsTheLink, ALinkThatGetsFasterIsFollowedDown) {
    testing::SimulatedLink t;
    t.port.setEchoLatencyMs(800);
    Identification found;
    ASSERT_EQ(identifyWithRetries(t, found), 1);
    t.port.setEchoLatencyMs(16);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(readOnce(t).ok) << i;
    // Two resets a reading, each taking an eighth off the difference.
    EXPECT_LT(t.link.echoLatencyMs(), 40u);
    EXPECT_GE(t.link.echoLatencyMs(), 16u);
}

TEST(DeadlineFollowsTheLink, ALinkThatGetsSlowerIsFollowedUpWithoutAWrongByte) {
    // Measuring at 16 ms when the link slows to 300 ms: the bursts on the
    // way fail, none of them takes another's echoes, and readings come back
    // within a few cycles of the change.
    const std::array<std::uint8_t, 9> pad = {0x58, 0x01, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0xC2};
    testing::SimulatedLink t;
    t.bus.sensor().setTemperature(21.5);
    t.port.setEchoLatencyMs(16);
    Identification found;
    ASSERT_EQ(identifyWithRetries(t, found), 1);
    ASSERT_TRUE(readOnce(t).ok);
    t.port.setEchoLatencyMs(300);
    int failedCycles = 0;
    bool back = false;
    for (int cycle = 0; cycle < 8 && !back; ++cycle) {
        const Reading r = readOnce(t);
        back = r.ok;
        if (!r.ok) ++failedCycles;
        for (std::size_t i = 0; i < pad.size(); ++i)
            EXPECT_TRUE(r.pad[i] == pad[i] || r.pad[i] == 0xFF || r.pad == decltype(r.pad){})
                << cycle << ": byte " << i;
        t.clock.advance(200);
    }
    EXPECT_TRUE(back);
    EXPECT_LE(failedCycles, 2);
    EXPECT_EQ(t.link.echoLatencyMs(), 300u);
}

TEST(DeadlineFollowsTheLink, StaysBoundedAcrossTheClockWrap) {
    for (const std::uint32_t start : {0xFFFFFF00u, 0xFFFFF000u, 0x7FFFFF00u}) {
        SCOPED_TRACE(start);
        testing::SimulatedLink t;
        t.clock.set(start);
        t.port.setEchoLatencyMs(800);
        Identification found;
        ASSERT_EQ(identifyWithRetries(t, found), 1);
        EXPECT_EQ(found.rom, kRom);
        const Reading r = readOnce(t);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.busMs, 4 * 800u);
        t.bus.faults().noAdapter = true;
        const std::uint32_t before = t.clock.GetTickCount();
        EXPECT_FALSE(t.link.BusReset());
        EXPECT_LE(t.clock.GetTickCount() - before, 800u + 2 + 101);
    }
}

}  // namespace
}  // namespace thermo
