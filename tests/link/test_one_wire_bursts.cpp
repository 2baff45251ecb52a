// A byte's slots go out in one burst; whatever the echoes do, the caller
// sees what one slot at a time would have given it. The reference below is
// the slot-at-a-time exchange itself: send a slot, wait for its echo, next.

#include <gtest/gtest.h>

#include <functional>

#include "link/crc8.h"
#include "link/one_wire_link.h"
#include "tests/link/scripted_port.h"
#include "tests/link/sim_fixture.h"

namespace thermo {
namespace {

using testing::ScriptedEcho;
using testing::ScriptedPort;

// One slot per round trip, against the same 50 ms deadline per byte.
struct SlotBySlot {
    SerialPort& port;
    TickClock& clock;
    bool presenceFlag = false;
    std::uint8_t crc = 0;

    bool PresenceFlag() const { return presenceFlag; }
    std::uint8_t Crc8() const { return crc; }
    void restartCrc8(std::uint8_t seed = 0) { crc = seed; }

    std::optional<std::uint8_t> echo(std::uint32_t deadline) {
        std::uint8_t byte = 0;
        std::int32_t received = 0;
        port.RxDataCOM(&byte, 1, &received);
        while (received != 1) {
            const std::uint32_t now = clock.GetTickCount();
            if (tickLater(now, deadline)) return std::nullopt;
            port.WaitRxCOM(static_cast<std::int32_t>(deadline - now) + 1);
            port.RxDataCOM(&byte, 1, &received);
        }
        return byte;
    }
    bool BusReset() {
        port.SetModCOM(9600, 8, 0, 0, 1, 0);
        port.PurgeCOM();
        port.TxByteCOM(0xF0);
        const auto e = echo(clock.GetTickCount() + 50);
        presenceFlag = e && *e != 0xF0;
        return presenceFlag;
    }
    std::uint8_t TouchByte(std::uint8_t value) {
        port.SetModCOM(115200, 8, 0, 0, 1, 0);
        port.PurgeCOM();
        const std::uint32_t deadline = clock.GetTickCount() + 50;
        std::uint8_t w = value;
        for (int slot = 0; slot < 8; ++slot) {
            port.TxByteCOM((w & 1) ? 0xFF : 0x00);
            w = static_cast<std::uint8_t>(w >> 1);
            const auto e = echo(deadline);
            if (!e) return 0xFF;
            if (*e & 1) w |= 0x80;
            crc = crc8UpdateBit(crc, (*e & 1) != 0);
        }
        return w;
    }
};

// What the bus answers in slot `slot` of a call (0 for a reset), and when,
// counted from the start of the call; `latency` is the link's round trip.
using Pattern = std::function<ScriptedEcho(int slot, std::uint8_t sent, std::uint32_t latency)>;

struct Case {
    const char* name;
    Pattern pattern;
};

ScriptedEcho asSent(int, std::uint8_t sent, std::uint32_t latency) { return {sent, latency}; }
// A sensor holding the line low in read slots where `data` has a 0 bit.
Pattern sensorSends(std::uint8_t data) {
    return [data](int slot, std::uint8_t sent, std::uint32_t latency) {
        const bool low = sent == 0xF0 ? true : sent == 0xFF && ((data >> slot) & 1) == 0;
        return ScriptedEcho{static_cast<std::uint8_t>(low ? sent & 0xE0 : sent), latency};
    };
}
Pattern silentFrom(int first) {
    return [first](int slot, std::uint8_t sent, std::uint32_t latency) {
        return slot >= first ? ScriptedEcho{} : ScriptedEcho{sent, latency};
    };
}
// Slot `which` answers at `at` ms after the call began, the others after the
// latency (but never ahead of it: echoes come in order).
Pattern lateSlot(int which, std::uint32_t at) {
    return [which, at](int slot, std::uint8_t sent, std::uint32_t latency) {
        return ScriptedEcho{sent, slot == which ? at : latency};
    };
}

const Case kCases[] = {
    {"presence, sensor reads 0x28", sensorSends(0x28)},
    {"sensor reads 0x96", sensorSends(0x96)},
    {"no presence, echo as sent", asSent},
    {"shorted",
     [](int, std::uint8_t, std::uint32_t latency) {
         return ScriptedEcho{0x00, latency};
     }},
    {"stuck high",
     [](int, std::uint8_t sent, std::uint32_t latency) {
         return ScriptedEcho{sent == 0xF0 ? std::uint8_t{0xE0} : sent, latency};
     }},
    {"bit 0 only counts",
     [](int slot, std::uint8_t, std::uint32_t latency) {
         return ScriptedEcho{slot % 2 ? std::uint8_t{0xFE} : std::uint8_t{0x01}, latency};
     }},
    {"missing from slot 0", silentFrom(0)},
    {"missing from slot 3", silentFrom(3)},
    {"missing from slot 7", silentFrom(7)},
    {"last echo exactly at the deadline", lateSlot(7, 50)},
    {"last echo 1 ms after the deadline", lateSlot(7, 51)},
    {"last echo 2 ms after the deadline", lateSlot(7, 52)},
    {"first echo at the deadline", lateSlot(0, 50)},
    {"first echo 2 ms after the deadline", lateSlot(0, 52)},
};

struct Result {
    bool presence;
    std::uint8_t byte;
    std::uint8_t crc;
    bool operator==(const Result&) const = default;
};

// One reset, then one byte, each a fresh call with its own slot count.
template <typename Link>
Result run(ManualTickClock& clock, ScriptedPort& port, Link& link, int& slot, std::uint8_t value) {
    link.restartCrc8(0x5A);
    slot = 0;
    const bool presence = link.BusReset();
    clock.advance(200);  // the next tick: anything late has come and gone
    port.PurgeCOM();
    slot = 0;
    const std::uint8_t byte = link.TouchByte(value);
    return {presence, byte, link.Crc8()};
}

TEST(Bursts, GiveWhatSlotBySlotGivesForEveryEchoPatternAtEveryLatency) {
    for (const Case& c : kCases) {
        for (const std::uint8_t value : {0xFF, 0x00, 0xA5, 0x33}) {
            ManualTickClock refClock{7000};
            int refSlot = 0;
            ScriptedPort refPort(refClock, [&](std::uint8_t sent, std::int32_t) {
                return c.pattern(refSlot++, sent, 0);
            });
            SlotBySlot reference{refPort, refClock};
            const Result expected = run(refClock, refPort, reference, refSlot, value);

            for (const std::uint32_t latency : {0u, 2u, 8u, 16u, 32u, 40u}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", value " << int(value) << ", latency " << latency);
                ManualTickClock clock{7000};
                int slot = 0;
                ScriptedPort port(clock, [&](std::uint8_t sent, std::int32_t) {
                    return c.pattern(slot++, sent, latency);
                });
                OneWireLink link{port, clock};
                const Result got = run(clock, port, link, slot, value);
                EXPECT_EQ(got.presence, expected.presence);
                EXPECT_EQ(got.byte, expected.byte);
                EXPECT_EQ(got.crc, expected.crc);
                EXPECT_EQ(link.PresenceFlag(), expected.presence);
            }
        }
    }
}

// Each burst after the latency of its turn: a late burst is one that misses
// its 50 ms.
struct LatencyRun {
    ManualTickClock clock{3000};
    std::vector<std::uint32_t> latencies;
    std::size_t call = 0;
    std::uint32_t latencyNow = 0;
    ScriptedPort port{clock, [this](std::uint8_t sent, std::int32_t) {
                          return ScriptedEcho{sent, latencyNow};
                      }};
    OneWireLink link{port, clock};

    std::uint8_t touch(std::uint8_t value) {
        latencyNow = latencies.at(call++ % latencies.size());
        return link.TouchByte(value);
    }
};

TEST(Bursts, ALateBurstIsNeverTakenForTheNextBytesEchoes) {
    // A burst 60 ms late, then bursts on time: the late echoes (those of
    // 0xF0: four 0 bits, four 1 bits) must not become the next byte's.
    for (const std::uint32_t next : {0u, 2u, 16u, 32u, 40u}) {
        SCOPED_TRACE(next);
        LatencyRun t;
        t.latencies = {60, next, next};
        t.link.restartCrc8();
        EXPECT_EQ(t.touch(0xF0), 0xFF);
        EXPECT_EQ(t.link.Crc8(), 0);  // no slot of the late burst counted
        EXPECT_EQ(t.link.owedEchoes(), 8);
        const std::uint8_t second = t.touch(0x3C);
        // Either the right byte or no byte; never a mixture.
        EXPECT_TRUE(second == 0x3C || second == 0xFF) << int(second);
        EXPECT_EQ(t.touch(0xA5), 0xA5);
        const std::uint8_t both[] = {0x3C, 0xA5};
        const std::uint8_t last[] = {0xA5};
        EXPECT_EQ(t.link.Crc8(), second == 0x3C ? crc8(both) : crc8(last));
    }
}

TEST(Bursts, AReadingWithOneLateBurstGivesTheSensorsBytesOrNone) {
    // The sensor's ROM read behind a link whose round trip changes from
    // burst to burst; wherever the late burst falls, no byte is another's.
    const std::vector<std::uint8_t> rom = {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
    for (std::size_t late = 0; late < 8; ++late) {
        for (const std::uint32_t next : {0u, 8u, 32u}) {
            SCOPED_TRACE(::testing::Message() << "late " << late << ", then " << next);
            testing::SimulatedLink t;
            std::vector<std::uint32_t> turns = {2, 2};  // the reset and READ ROM
            for (std::size_t i = 0; i < 8; ++i) turns.push_back(i == late ? 60 : next);
            t.port.setEchoLatencyTurns(turns);
            ASSERT_TRUE(t.link.BusReset());
            t.link.TouchByte(0x33);
            for (std::size_t i = 0; i < 8; ++i) {
                const std::uint8_t got = t.link.TouchByte(0xFF);
                if (i == late)
                    EXPECT_EQ(got, 0xFF) << i;
                else
                    EXPECT_TRUE(got == rom[i] || got == 0xFF) << i << ": " << int(got);
            }
        }
    }
}

TEST(Bursts, EveryBurstLateGivesNoByteAndNoBitAtAll) {
    LatencyRun t;
    t.latencies = {60};
    t.link.restartCrc8(0x11);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(t.touch(i % 2 ? 0x00 : 0x3C), 0xFF) << i;
    EXPECT_EQ(t.link.Crc8(), 0x11);
}

TEST(Bursts, EchoesOwedOnAClosedPortAreNotAwaitedOnTheNextOne) {
    testing::SimulatedLink t;
    ASSERT_TRUE(t.link.BusReset());
    t.port.setEchoLatencyMs(70);
    EXPECT_FALSE(t.link.BusReset());
    EXPECT_EQ(t.link.owedEchoes(), 1);
    t.port.CloseCOM();
    ASSERT_TRUE(t.port.OpenCOM("COM1"));
    t.port.setEchoLatencyMs(0);
    const std::uint32_t start = t.clock.GetTickCount();
    EXPECT_TRUE(t.link.BusReset());
    EXPECT_EQ(t.clock.GetTickCount(), start);
}

TEST(Bursts, ASilentAdapterStillCostsOneDeadlinePerCall) {
    testing::SimulatedLink t;
    t.bus.faults().noAdapter = true;
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t start = t.clock.GetTickCount();
        if (i % 3 == 0)
            EXPECT_FALSE(t.link.BusReset());
        else
            EXPECT_EQ(t.link.TouchByte(0xCC), 0xFF);
        // The port's first reset waits for the slowest link followed, once.
        const std::uint32_t most =
            i == 0 ? OneWireLink::kMaxLatencyMs + OneWireLink::kLateEchoMs + 2 + 1 : 51u;
        EXPECT_LE(t.clock.GetTickCount() - start, most) << i;
    }
    // Plugged back in at once: the echoes it never gave are soon written
    // off, and the sensor reads right again.
    t.bus.faults().noAdapter = false;
    int calls = 1;
    while (!t.link.BusReset() && calls < 4) ++calls;
    EXPECT_LT(calls, 4);
    t.link.TouchByte(0x33);
    EXPECT_EQ(t.link.TouchByte(0xFF), 0x28);
}

TEST(Bursts, TheInProcessSimulatorReturnsABurstsEchoesTogetherAfterOneLatency) {
    for (const std::uint32_t latency : {0u, 16u, 32u, 40u}) {
        testing::SimulatedLink t;
        t.port.setEchoLatencyMs(latency);
        const std::uint32_t start = t.clock.GetTickCount();
        ASSERT_TRUE(t.link.BusReset()) << latency;
        t.link.TouchByte(0x33);
        t.link.restartCrc8();
        std::vector<std::uint8_t> rom;
        for (int i = 0; i < 8; ++i) rom.push_back(t.link.TouchByte(0xFF));
        EXPECT_EQ(rom, (std::vector<std::uint8_t>{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96}));
        EXPECT_EQ(t.link.Crc8(), 0);
        EXPECT_EQ(t.clock.GetTickCount() - start, 10 * latency);  // one round trip per call
    }
}

// What the bus answers in slot `slot` of a sequence (counted from the first
// slot after the reset), for the cases where each echo comes in time or, from
// some slot on, not at all.
using SequencePattern = std::function<std::optional<std::uint8_t>(int slot, std::uint8_t sent)>;

struct SequenceCase {
    const char* name;
    SequencePattern pattern;
};

// The sensor sending `data` in the read slots of the bytes that are 0xFF.
SequencePattern readsOut(std::vector<std::uint8_t> data) {
    return [data](int slot, std::uint8_t sent) -> std::optional<std::uint8_t> {
        const std::uint8_t byte = data[static_cast<std::size_t>(slot / 8) % data.size()];
        const bool low = sent == 0xFF && ((byte >> (slot % 8)) & 1) == 0;
        return static_cast<std::uint8_t>(low ? 0xFC : sent);
    };
}
SequencePattern silentFromSlot(int first, SequencePattern before) {
    return [first, before](int slot, std::uint8_t sent) -> std::optional<std::uint8_t> {
        if (slot >= first) return std::nullopt;
        return before(slot, sent);
    };
}

TEST(Bursts, ASequenceInOneBurstGivesWhatItsBytesOneAtATimeGive) {
    const std::vector<std::uint8_t> rom = {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
    const std::vector<std::uint8_t> pad = {0x58, 0x01, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0xC2};
    const SequencePattern asSentAlways = [](int, std::uint8_t sent) {
        return std::optional<std::uint8_t>(sent);
    };
    std::vector<SequenceCase> cases = {
        {"the sensor's ROM", readsOut(rom)},
        {"the sensor's scratchpad", readsOut(pad)},
        {"nobody answering", asSentAlways},
        {"shorted", [](int, std::uint8_t) { return std::optional<std::uint8_t>(0x00); }},
        {"bit 0 only counts",
         [](int slot, std::uint8_t) {
             return std::optional<std::uint8_t>(slot % 3 ? 0xFE : 0x01);
         }},
    };
    for (const int first : {0, 1, 7, 8, 9, 30, 71, 87})
        cases.push_back({"silent from a slot on", silentFromSlot(first, readsOut(pad))});

    struct Sequence {
        std::vector<std::uint8_t> bytes;
        std::size_t crcFrom;
    };
    const Sequence sequences[] = {
        {{0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {{0xCC, 0x44}, 0},
        {{0xCC, 0xBE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
    };
    for (const SequenceCase& c : cases) {
        for (const Sequence& sequence : sequences) {
            // The reference: each byte a TouchByte of its own, one slot per
            // round trip.
            ManualTickClock refClock{9000};
            int refSlot = -1;
            ScriptedPort refPort(refClock, [&](std::uint8_t sent, std::int32_t baud) {
                if (baud == 9600) return ScriptedEcho{std::uint8_t{0xE0}, 0};
                return ScriptedEcho{c.pattern(++refSlot, sent), 0};
            });
            SlotBySlot reference{refPort, refClock};
            reference.restartCrc8(0x5A);
            ASSERT_TRUE(reference.BusReset());
            std::vector<std::uint8_t> expected;
            for (std::size_t i = 0; i < sequence.bytes.size(); ++i) {
                if (i == sequence.crcFrom && i > 0) reference.restartCrc8();
                expected.push_back(reference.TouchByte(sequence.bytes[i]));
            }

            for (const std::uint32_t latency : {0u, 2u, 16u, 40u}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", " << sequence.bytes.size() << " bytes, latency "
                             << latency << ", reference slots " << refSlot + 1);
                ManualTickClock clock{9000};
                int slot = -1;
                ScriptedPort port(clock, [&](std::uint8_t sent, std::int32_t baud) {
                    if (baud == 9600) return ScriptedEcho{std::uint8_t{0xE0}, latency};
                    return ScriptedEcho{c.pattern(++slot, sent), latency};
                });
                OneWireLink link{port, clock};
                link.restartCrc8(0x5A);
                ASSERT_TRUE(link.BusReset());
                std::vector<std::uint8_t> got = sequence.bytes;
                link.touchBytes(got, sequence.crcFrom);
                EXPECT_EQ(got, expected);
                EXPECT_EQ(link.Crc8(), reference.Crc8());
                // One write for the whole sequence.
                EXPECT_EQ(port.sent.size(), 1 + 8 * sequence.bytes.size());
            }
        }
    }
}

TEST(Bursts, ALateSequenceGivesNoByteAndItsEchoesAreNoLaterOnes) {
    // Behind a link that suddenly takes 60 ms more than the resets said,
    // the nine-byte read fails as a whole; the next burst drops the late
    // echoes before its own and reads right.
    testing::SimulatedLink t;
    t.port.setEchoLatencyTurns({16, 76, 16, 16});
    ASSERT_TRUE(t.link.BusReset());
    t.link.restartCrc8(0x33);
    std::vector<std::uint8_t> rom = {0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    t.link.touchBytes(rom);
    EXPECT_EQ(rom, std::vector<std::uint8_t>(9, 0xFF));
    EXPECT_EQ(t.link.Crc8(), 0x33);  // no slot of it counted
    EXPECT_EQ(t.link.owedEchoes(), 72);
    ASSERT_TRUE(t.link.BusReset());
    std::vector<std::uint8_t> again = {0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    t.link.touchBytes(again, 1);
    EXPECT_EQ(again,
              (std::vector<std::uint8_t>{0x33, 0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96}));
    EXPECT_EQ(t.link.Crc8(), 0);
}

}  // namespace
}  // namespace thermo
