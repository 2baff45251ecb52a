/*
 * Checks the link's reset and byte exchange one call at a time, mostly against a port whose echoes
 * a lambda dictates, on a clock the tests move by hand. Each test picks an echo value and a
 * latency, calls BusReset or TouchByte, then looks at the answer, the running CRC, the bytes and
 * calls the port recorded, or the ticks that passed. The last two tests use the simulated sensor
 * instead, once with its port closed.
 */
#include <gtest/gtest.h>

#include "link/crc8.h"
#include "link/one_wire_link.h"
#include "tests/link/scripted_port.h"
#include "tests/link/sim_fixture.h"

namespace thermo {
namespace {

using testing::ScriptedEcho;
using testing::ScriptedPort;

// Member order matters: members are built in the order declared, the port from the clock and the
// link from both, so the clock must come first and the link last.
struct Scripted {
    ManualTickClock clock{5000};
    ScriptedPort port;
    OneWireLink link{port, clock};
    explicit Scripted(ScriptedPort::Script script) : port(clock, std::move(script)) {}
};

TEST(BusReset, PresenceIsAnEchoThatDiffersFromTheResetByte) {
    struct Case {
        std::optional<std::uint8_t> echo;
        bool presence;
    };
    // Only a missing echo and 0xF0 itself mean no presence. 0xF1 differs in a single bit and still
    // counts.
    const Case cases[] = {
        {std::nullopt, false}, {0xF0, false}, {0xE0, true}, {0x80, true},
        {0xF1, true},          {0x00, true},  {0xFF, true},
    };
    for (const Case& c : cases) {
        Scripted t([&](std::uint8_t, std::int32_t) { return ScriptedEcho{c.echo, 0}; });
        EXPECT_EQ(t.link.BusReset(), c.presence) << int(c.echo.value_or(0));
        EXPECT_EQ(t.link.PresenceFlag(), c.presence);
        EXPECT_EQ(t.port.sent, std::vector<std::uint8_t>{0xF0});
        EXPECT_EQ(t.port.log.at(0), "SetModCOM 9600 8");
        EXPECT_EQ(t.port.log.at(1), "PurgeCOM");
    }
}

// The script reads `reset` by reference, so advancing the loop selects the next echo. The third
// reset gets none, which must clear the flag just as an unchanged 0xF0 does.
TEST(BusReset, PresenceFlagHoldsTheLastResetsAnswer) {
    const std::optional<std::uint8_t> echoes[] = {0xE0, 0xF0, std::nullopt, 0xE0, 0xF0};
    std::size_t reset = 0;
    Scripted t([&](std::uint8_t, std::int32_t) { return ScriptedEcho{echoes[reset], 0}; });
    EXPECT_FALSE(t.link.PresenceFlag());
    for (; reset < std::size(echoes); ++reset) {
        const bool presence = t.link.BusReset();
        EXPECT_EQ(t.link.PresenceFlag(), presence) << reset;
        EXPECT_EQ(presence, echoes[reset] == std::optional<std::uint8_t>(0xE0)) << reset;
        t.clock.advance(1000);  // what was owed is written off
    }
}

TEST(BusReset, NoEchoMeansNoPresenceAfterTheDeadline) {
    Scripted t([](std::uint8_t, std::int32_t) { return ScriptedEcho{}; });
    EXPECT_FALSE(t.link.BusReset());
    // The fixture's clock starts at 5000, so this is the time spent waiting.
    const std::uint32_t waited = t.clock.GetTickCount() - 5000;
    EXPECT_GE(waited, 50u);
    EXPECT_LE(waited, 51u);
}

TEST(EchoWait, AnEchoAtTheDeadlineIsInTimeAndALaterOneIsNot) {
    // The last read may fall within the clock's own millisecond past the
    // deadline; anything later is lost.
    for (auto [latency, presence] :
         {std::pair{0u, true}, {50u, true}, {52u, false}, {500u, false}}) {
        Scripted t([&](std::uint8_t, std::int32_t) { return ScriptedEcho{0xE0, latency}; });
        EXPECT_EQ(t.link.BusReset(), presence) << latency;
    }
}

TEST(EchoWait, StaysBoundedAcrossTheClockWrap) {
    // From 0xFFFFFFF0 a 50 ms deadline wraps to 0x22, and the unsigned difference is still 50.
    // From 0x7FFFFFF0 it crosses the sign bit instead.
    for (std::uint32_t start : {0xFFFFFFF0u, 0xFFFFFFFFu, 0x7FFFFFF0u}) {
        Scripted t([](std::uint8_t, std::int32_t) { return ScriptedEcho{}; });
        t.clock.set(start);
        EXPECT_FALSE(t.link.BusReset());
        EXPECT_LE(t.clock.GetTickCount() - start, 51u) << start;
        EXPECT_GE(t.clock.GetTickCount() - start, 50u) << start;
    }
}

// The same echo answers all eight slots, so the result is all ones or all zeros: 0x81 has bit 0
// set and gives 0xFF, 0xFE has it clear and gives 0x00.
TEST(TouchByte, OnlyBitZeroOfAReadEchoCounts) {
    struct Case {
        std::uint8_t echo;
        std::uint8_t result;
    };
    for (const Case c : {Case{0x00, 0x00}, Case{0x01, 0xFF}, Case{0xFE, 0x00}, Case{0xFF, 0xFF},
                         Case{0xFC, 0x00}, Case{0x81, 0xFF}}) {
        Scripted t([&](std::uint8_t, std::int32_t) { return ScriptedEcho{c.echo, 0}; });
        EXPECT_EQ(t.link.TouchByte(0xFF), c.result) << int(c.echo);
    }
}

TEST(TouchByte, SendsOneSlotByteForEachBitLeastSignificantFirst) {
    Scripted t(testing::echoAsSent);
    EXPECT_EQ(t.link.TouchByte(0xA5), 0xA5);
    // 0xA5 is 10100101 in binary; from the low end its bits are 1,0,1,0,0,1,0,1, and a 1 goes out
    // as 0xFF, a 0 as 0x00.
    EXPECT_EQ(t.port.sent,
              (std::vector<std::uint8_t>{0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(t.port.log.at(0), "SetModCOM 115200 8");
    EXPECT_EQ(t.port.log.at(1), "PurgeCOM");
}

// Written bits enter the CRC as well as read ones, so a caller checking a reply must restart it
// after the command byte.
TEST(TouchByte, WritingReadRomFeedsItsCrc) {
    Scripted t(testing::echoAsSent);
    t.link.restartCrc8();
    t.link.TouchByte(0x33);
    EXPECT_EQ(t.link.Crc8(), 0x5C);
    const std::uint8_t one[] = {0x33};
    EXPECT_EQ(crc8(one), 0x5C);
}

// A lost echo also returns 0xFF; the CRC tells the two apart, since here it takes in eight 1 bits.
TEST(TouchByte, NobodyAnsweringReadsOnesAndFeedsOneBits) {
    Scripted t(testing::echoAsSent);
    t.link.restartCrc8(0x37);
    EXPECT_EQ(t.link.TouchByte(0xFF), 0xFF);
    std::uint8_t expected = 0x37;
    for (int i = 0; i < 8; ++i) expected = crc8UpdateBit(expected, true);
    EXPECT_EQ(t.link.Crc8(), expected);
}

TEST(TouchByte, EchoLostInTheFourthSlotDropsTheByteButKeepsTheCrcUpdates) {
    int slot = 0;
    Scripted t([&](std::uint8_t sent, std::int32_t) {
        // `slot` is incremented before the test, so slots 1 to 3 echo and the fourth onwards stay
        // silent.
        return ++slot >= 4 ? ScriptedEcho{} : ScriptedEcho{sent, 0};
    });
    t.link.restartCrc8();
    EXPECT_EQ(t.link.TouchByte(0x00), 0xFF);
    std::uint8_t expected = 0;
    for (int i = 0; i < 3; ++i) expected = crc8UpdateBit(expected, false);
    EXPECT_EQ(t.link.Crc8(), expected);
}

TEST(TouchByte, SendsAllEightSlotsBeforeLookingForAnEcho) {
    Scripted t(testing::echoAsSent);
    t.link.TouchByte(0x5A);
    ASSERT_GE(t.port.log.size(), 10u);
    EXPECT_EQ(t.port.log[0], "SetModCOM 115200 8");
    EXPECT_EQ(t.port.log[1], "PurgeCOM");
    // rfind with position 0 matches only at the start of the entry, so this is a prefix test on
    // the eight entries after the mode change and purge.
    for (std::size_t i = 2; i < 10; ++i) EXPECT_EQ(t.port.log[i].rfind("TxByteCOM", 0), 0u) << i;
}

TEST(TouchByte, OneDeadlineServesTheWholeByteAndEachRoundTripCountsOnce) {
    // Echoes of a burst come back together after the link's latency.
    for (auto [latency, result] : {std::pair{40u, 0x00}, {50u, 0x00}, {52u, 0xFF}}) {
        Scripted t([&](std::uint8_t sent, std::int32_t) { return ScriptedEcho{sent, latency}; });
        EXPECT_EQ(t.link.TouchByte(0x00), result) << latency;
    }
}

TEST(TouchByte, ReadsTheRomOfTheSimulatedSensorWithAnIntactCrc) {
    testing::SimulatedLink t;
    ASSERT_TRUE(t.link.BusReset());
    t.link.TouchByte(0x33);
    // Restarted after the command so that only the sensor's bytes count. The eighth byte is the
    // CRC of the first seven, which brings the running value to 0.
    t.link.restartCrc8();
    std::vector<std::uint8_t> rom;
    for (int i = 0; i < 8; ++i) rom.push_back(t.link.TouchByte(0xFF));
    EXPECT_EQ(rom, (std::vector<std::uint8_t>{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96}));
    EXPECT_EQ(t.link.Crc8(), 0);
}

TEST(OneWireLink, WithNoPortOpenResetsFailAndReadsGiveOnes) {
    testing::SimulatedLink t;
    t.port.CloseCOM();
    const std::uint32_t start = t.clock.GetTickCount();
    EXPECT_FALSE(t.link.BusReset());
    // Zeros were sent, so 0xFF here can only mean that no echo came.
    EXPECT_EQ(t.link.TouchByte(0x00), 0xFF);
    EXPECT_LE(t.clock.GetTickCount() - start, 2 * 51u);
}

}  // namespace
}  // namespace thermo
