#include <gtest/gtest.h>

#include "sim/adapter_bus.h"
#include "tests/sim/bus_master.h"

namespace thermo {
namespace {

using testing::BusMaster;

struct Bus {
    std::uint32_t now = 1000;
    AdapterBus bus{[this] { return now; }};
    BusMaster master{bus};
};

// Leaves the sensor about to send the family code 0x28 of its ROM, whose
// first bit is 0 and second 0, third 0, fourth 1.
void startReadRom(Bus& t) {
    ASSERT_TRUE(t.master.reset());
    t.master.write({0x33});
}

TEST(AdapterBusEcho, EachByteComesBackAsTheBusLevelsOfItsFrame) {
    struct Case {
        const char* what;
        BusFaults faults;
        bool readRomFirst;
        std::uint8_t byte;
        std::int32_t baud;
        std::optional<std::uint8_t> echo;
    };
    const Case cases[] = {
        // The sensor's presence pulse pulls bit 4 of the reset byte low.
        {"reset, sensor present", {}, false, 0xF0, 9600, 0xE0},
        {"reset, adapter without sensor", {.noSensor = true}, false, 0xF0, 9600, 0xF0},
        {"reset, no adapter", {.noAdapter = true}, false, 0xF0, 9600, std::nullopt},
        {"reset, line shorted", {.shorted = true}, false, 0xF0, 9600, 0x00},
        // A read slot of a 0 bit: the sensor holds the line ~30 us, over the
        // first data bits sampled at 115200.
        {"read slot, sensor sends 0", {}, true, 0xFF, 115200, 0xFC},
        {"read slot, nobody addressed", {}, false, 0xFF, 115200, 0xFF},
        {"write-0 slot", {}, false, 0x00, 115200, 0x00},
        {"write-0 slot, no sensor", {.noSensor = true}, false, 0x00, 115200, 0x00},
        {"read slot, no adapter", {.noAdapter = true}, false, 0xFF, 115200, std::nullopt},
        {"read slot, line shorted", {.shorted = true}, false, 0xFF, 115200, 0x00},
    };
    for (const Case& c : cases) {
        Bus t;
        if (c.readRomFirst) startReadRom(t);
        t.bus.faults() = c.faults;
        EXPECT_EQ(t.bus.exchange(c.byte, c.baud), c.echo) << c.what;
    }
}

TEST(AdapterBusEcho, ReadSlotsCarryTheSensorsBitsInBitZero) {
    Bus t;
    startReadRom(t);
    // 0x28 least significant bit first.
    const bool expected[] = {false, false, false, true, false, true, false, false};
    for (bool bit : expected) {
        const auto echo = t.bus.exchange(0xFF, 115200);
        ASSERT_TRUE(echo);
        EXPECT_EQ((*echo & 1) != 0, bit);
    }
}

TEST(AdapterBusFrame, LineSettingsShapeTheFrameAndWhatTheReceiverMakesOfIt) {
    struct Case {
        const char* what;
        LineSettings line;
        std::uint8_t byte;
        ReceivedFrame expected;
    };
    const Case cases[] = {
        {"8N1 reset", {9600, 9600, 8, Parity::None, 1}, 0xF0, {0xE0, false, false}},
        // Seven data bits: the frame is one bit shorter, still a reset.
        {"7N1 reset", {9600, 9600, 7, Parity::None, 1}, 0xF0, {0x60, false, false}},
        // The presence pulse spoils the parity the transmitter sent.
        {"8E1 reset", {9600, 9600, 8, Parity::Even, 1}, 0xF0, {0xE0, true, false}},
        {"8O1 reset", {9600, 9600, 8, Parity::Odd, 1}, 0xF0, {0xE0, true, false}},
        // 0x00 at 9600 is a longer reset: the presence pulse comes late
        // enough to fall on the stop bit.
        {"8N1 0x00 reset", {9600, 9600, 8, Parity::None, 1}, 0x00, {0x00, false, true}},
        {"8E1 0x00 reset", {9600, 9600, 8, Parity::Even, 1}, 0x00, {0x00, false, true}},
        // A receiver eleven times faster sees only the start bit's low line,
        // and no stop bit.
        {"sent at 9600, received at 115200",
         {9600, 115200, 8, Parity::None, 1},
         0xF0,
         {0x00, false, true}},
        {"8N2 slot", {115200, 115200, 8, Parity::None, 2}, 0xFF, {0xFF, false, false}},
    };
    for (const Case& c : cases) {
        Bus t;
        const auto frame = t.bus.exchangeFrame(c.byte, c.line);
        ASSERT_TRUE(frame) << c.what;
        EXPECT_EQ(frame->byte, c.expected.byte) << c.what;
        EXPECT_EQ(frame->parityError, c.expected.parityError) << c.what;
        EXPECT_EQ(frame->framingError, c.expected.framingError) << c.what;
    }
}

TEST(AdapterBusFrame, OneLongLowIsOneResetWhateverTheBitTime) {
    // Nine low bit times at 9600 must reach the sensor as one reset, not as a
    // reset and a slot that would shift every later bit.
    for (std::uint8_t resetByte : {0xF0, 0xE0, 0x80, 0x00}) {
        Bus t;
        const auto echo = t.bus.exchange(resetByte, 9600);
        ASSERT_TRUE(echo);
        t.master.write({0x33});
        EXPECT_EQ(t.master.read(1), std::vector<std::uint8_t>{0x28}) << int(resetByte);
    }
}

TEST(AdapterBusFrame, ARateOfZeroSendsNothing) {
    Bus t;
    EXPECT_FALSE(t.bus.exchangeFrame(0xF0, {0, 0, 8, Parity::None, 1}));
    EXPECT_FALSE(t.bus.exchange(0xF0, 0));
}

TEST(AdapterBusFrame, FrameTimeCountsStartDataParityAndStopBits) {
    EXPECT_NEAR(AdapterBus::frameMicros(9600), 1041.67, 0.01);
    EXPECT_NEAR(AdapterBus::frameMicros(115200), 86.81, 0.01);
    EXPECT_NEAR(AdapterBus::frameMicros({9600, 9600, 8, Parity::Even, 2}), 1250.0, 0.01);
    EXPECT_NEAR(AdapterBus::frameMicros({9600, 9600, 7, Parity::None, 1}), 937.5, 0.01);
}

TEST(AdapterBusFaults, BitErrorsFlipTheFirstBitAtTheSetRate) {
    for (double rate : {0.0, 0.1, 1.0}) {
        Bus t;
        t.bus.faults().bitErrorRate = rate;
        int flipped = 0;
        const int slots = 20000;
        for (int i = 0; i < slots; ++i) {
            const auto echo = t.bus.exchange(0xFF, 115200);
            ASSERT_TRUE(echo);
            ASSERT_EQ(*echo | 0x01, 0xFF) << "only bit 0 may change";
            if (*echo == 0xFE) ++flipped;
        }
        // Binomial: 2000 expected at 0.1, standard deviation about 42.
        EXPECT_NEAR(flipped, rate * slots, 250) << rate;
    }
}

TEST(AdapterBusFaults, StuckHighAnswersResetsButReadsAllOnes) {
    Bus t;
    t.bus.faults().stuckHigh = true;
    EXPECT_TRUE(t.master.reset());
    t.master.write({0x33});
    EXPECT_EQ(t.master.read(8), std::vector<std::uint8_t>(8, 0xFF));
}

TEST(AdapterBusFaults, ARemovedSensorIsSilentAndReturnsInItsPowerOnState) {
    Bus t;
    // Store TH/TL in the EEPROM and measure, so both states differ from
    // power-on.
    ASSERT_TRUE(t.master.reset());
    t.master.write({0xCC, 0x4E, 0x19, 0xF6, 0x7F});
    ASSERT_TRUE(t.master.reset());
    t.master.write({0xCC, 0x48});
    t.bus.sensor().setTemperature(21.5);
    ASSERT_TRUE(t.master.reset());
    t.master.write({0xCC, 0x44});
    t.now += 1000;

    t.bus.removeSensor();
    EXPECT_TRUE(t.bus.sensorRemoved());
    EXPECT_FALSE(t.master.reset());
    EXPECT_EQ(t.bus.exchange(0xF0, 9600), 0xF0) << "the adapter still echoes";
    t.master.write({0xCC, 0xBE});
    EXPECT_EQ(t.master.read(2), (std::vector<std::uint8_t>{0xFF, 0xFF}));

    t.bus.returnSensor();
    ASSERT_TRUE(t.master.reset());
    t.master.write({0xCC, 0xBE});
    // 85 degC again; TH and TL come back from the EEPROM.
    EXPECT_EQ(t.master.read(5), (std::vector<std::uint8_t>{0x50, 0x05, 0x19, 0xF6, 0x7F}));
}

}  // namespace
}  // namespace thermo
