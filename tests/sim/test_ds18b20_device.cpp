/*
 * Drives a simulated DS18B20 slot by slot and checks its answers to ROM commands, function
 * commands and injected faults. Simulated time is a plain counter that the bus reads through a
 * lambda, so a conversion progresses only when a test advances `now`. A transaction runs in a
 * fixed order: reset, ROM command, function command, then read slots. Measurements follow the same
 * path, with convert() starting one and moving the clock to its end before the scratchpad is read
 * back.
 */
#include <gtest/gtest.h>

#include "link/crc8.h"
#include "sim/adapter_bus.h"
#include "sim/ds18b20_device.h"
#include "tests/sim/bus_master.h"

namespace thermo {
namespace {

using testing::BusMaster;
using testing::searchAll;
using Bytes = std::vector<std::uint8_t>;

// The lambda captures `this` and the master refers to `bus`, so an object has to stay where it was
// built; copying it would leave both tied to the old one.
struct Sensor {
    std::uint32_t now = 5000;
    AdapterBus bus{[this] { return now; }};
    BusMaster master{bus};

    // Reset, SKIP ROM and a function command.
    void command(std::initializer_list<std::uint8_t> bytes) {
        ASSERT_TRUE(master.reset());
        master.write({0xCC});
        master.write(bytes);
    }
    Bytes readScratchpad() {
        command({0xBE});
        return master.read(9);
    }
    std::int16_t temperatureRaw() {
        const Bytes pad = readScratchpad();
        // The low byte comes first, in sixteenths of a degree: 0x50, 0x05 gives 0x0550 = 1360,
        // which is 85 degrees. The cast restores the sign, so 0xFF5E becomes -162, or -10.125
        // degrees.
        return static_cast<std::int16_t>(pad[0] | (pad[1] << 8));
    }
    void convert() {
        command({0x44});
        now += bus.sensor().conversionTimeMs();
    }
};

// Running the CRC over data followed by its own CRC byte leaves 0, so the whole block is passed
// in, check byte included.
bool crcOk(const Bytes& bytes) { return crc8(bytes) == 0; }

Ds18b20Device::Rom otherRom() {
    Ds18b20Device::Rom rom = {0x28, 0xFF, 0x64, 0x1E, 0x0F, 0x16, 0x03, 0x00};
    // The last byte is a placeholder until the CRC of the first seven replaces it.
    rom[7] = crc8(std::span<const std::uint8_t>(rom.data(), 7));
    return rom;
}

TEST(RomCommands, ReadRomSendsTheRomWithItsCrc) {
    Sensor t;
    ASSERT_TRUE(t.master.reset());
    t.master.write({0x33});
    const Bytes rom = t.master.read(8);
    EXPECT_EQ(rom, (Bytes{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96}));
    EXPECT_TRUE(crcOk(rom));
    // READ ROM addresses the sensor: a function command follows.
    t.master.write({0xBE});
    EXPECT_TRUE(crcOk(t.master.read(9)));
}

TEST(RomCommands, MatchRomAddressesOnlyTheSensorWithThatRom) {
    const Ds18b20Device::Rom right = Ds18b20Device::defaultRom();
    Ds18b20Device::Rom lastBitWrong = right;
    // Bytes travel least significant bit first, so bit 7 of byte 7 is the last of the 64 bits sent
    // and bit 0 of byte 0 the first. A mismatch at either end has to deselect the sensor.
    lastBitWrong[7] ^= 0x80;
    Ds18b20Device::Rom firstBitWrong = right;
    firstBitWrong[0] ^= 0x01;
    for (const auto& [rom, addressed] :
         {std::pair{right, true}, {lastBitWrong, false}, {firstBitWrong, false}}) {
        Sensor t;
        ASSERT_TRUE(t.master.reset());
        t.master.write({0x55});
        for (std::uint8_t b : rom) t.master.byte(b);
        t.master.write({0xBE});
        const Bytes pad = t.master.read(9);
        if (addressed) {
            EXPECT_TRUE(crcOk(pad));
            EXPECT_EQ(pad[0], 0x50);
        } else {
            EXPECT_EQ(pad, Bytes(9, 0xFF)) << "a sensor not matched stays silent";
        }
    }
}

TEST(RomCommands, SearchRomFindsTheOneSensor) {
    for (const Ds18b20Device::Rom& rom : {Ds18b20Device::defaultRom(), otherRom()}) {
        Sensor t;
        t.bus.sensor().setRom(rom);
        const auto found = searchAll(t.master);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], rom);
        // The search ends addressing the sensor.
        t.master.write({0xBE});
        EXPECT_TRUE(crcOk(t.master.read(9)));
    }
}

TEST(RomCommands, SearchWithoutSensorFindsNothing) {
    Sensor t;
    t.bus.faults().noSensor = true;
    EXPECT_TRUE(searchAll(t.master).empty());
}

TEST(RomCommands, AlarmSearchFindsTheSensorOnlyOutsideTlToTh) {
    struct Case {
        double celsius;
        std::uint8_t th, tl;
        bool alarm;
    };
    // The thresholds are signed bytes: 0xF5 is 245 - 256 = -11. At -10.0 the whole degrees are
    // -10, above TL and below 75, so there is no alarm.
    const Case cases[] = {
        {20.0, 75, 70, true},       // at or below TL
        {72.0, 75, 70, false},      // between
        {75.0, 75, 70, true},       // at TH
        {-10.125, 75, 0xF5, true},  // whole degrees round down: -11 <= TL -11
        {-10.0, 75, 0xF5, false},
    };
    for (const Case& c : cases) {
        Sensor t;
        t.bus.sensor().setTemperature(c.celsius);
        t.command({0x4E, c.th, c.tl, 0x7F});
        t.convert();
        // A sensor without an alarm stays out of the 0xEC search; the first bit and its complement
        // then both read 1 and searchAll returns an empty list.
        EXPECT_EQ(searchAll(t.master, 0xEC).size(), c.alarm ? 1u : 0u) << c.celsius;
    }
}

TEST(RomCommands, AnUnknownRomCommandLeavesTheSensorSilentUntilTheNextReset) {
    Sensor t;
    ASSERT_TRUE(t.master.reset());
    // 0xBE would read the scratchpad of an addressed sensor; after the unknown 0x99 it has to be
    // ignored.
    t.master.write({0x99, 0xBE});
    EXPECT_EQ(t.master.read(2), (Bytes{0xFF, 0xFF}));
    EXPECT_TRUE(crcOk(t.readScratchpad()));
}

TEST(FunctionCommands, PowerOnScratchpadHolds85DegreesAndFactoryEeprom) {
    Sensor t;
    const Bytes pad = t.readScratchpad();
    // pad[8] is compared with itself, which leaves the check byte to the CRC test on the next
    // line.
    EXPECT_EQ(pad, (Bytes{0x50, 0x05, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, pad[8]}));
    EXPECT_TRUE(crcOk(pad));
}

TEST(FunctionCommands, ConversionEncodesTheDataSheetsTemperatures) {
    struct Case {
        double celsius;
        std::uint16_t raw;
    };
    // The raw value is the temperature times 16 in two's complement: -0.5 gives -8, or 0xFFF8.
    // Beyond the limits it is clamped, so 130 reads as 125 * 16 = 2000 = 0x07D0.
    const Case cases[] = {
        {125.0, 0x07D0}, {85.0, 0x0550},  {25.0625, 0x0191}, {10.125, 0x00A2},   {0.5, 0x0008},
        {0.0, 0x0000},   {-0.5, 0xFFF8},  {-10.125, 0xFF5E}, {-25.0625, 0xFE6F}, {-55.0, 0xFC90},
        {130.0, 0x07D0}, {-60.0, 0xFC90},  // outside the range: the limits
    };
    for (const Case& c : cases) {
        Sensor t;
        t.bus.sensor().setTemperature(c.celsius);
        t.convert();
        EXPECT_EQ(static_cast<std::uint16_t>(t.temperatureRaw()), c.raw) << c.celsius;
        EXPECT_TRUE(crcOk(t.readScratchpad()));
    }
}

TEST(FunctionCommands, AReadBeforeTheConversionEndsGivesThePreviousResult) {
    Sensor t;
    t.bus.sensor().setTemperature(21.5);
    t.command({0x44});
    // This test relies on a default conversion time of 500 ms: 499 is one short, and the
    // conversion counts as done at exactly 500.
    t.now += 499;
    EXPECT_EQ(t.temperatureRaw(), 0x0550) << "85 degC before the first conversion";
    t.now += 1;
    EXPECT_EQ(t.temperatureRaw(), 21.5 * 16);

    t.bus.sensor().setTemperature(-10.125);
    t.command({0x44});
    t.now += 100;
    EXPECT_EQ(t.temperatureRaw(), 21.5 * 16);
    t.now += 400;
    EXPECT_EQ(t.temperatureRaw(), -10.125 * 16);
}

TEST(FunctionCommands, ReadSlotsAfterConvertTSayWhetherItIsDone) {
    Sensor t;
    t.bus.sensor().setConversionTimeMs(750);
    t.command({0x44});
    // No reset comes between CONVERT T and these slots, because a reset would end the busy
    // signalling. A 0 means still converting.
    EXPECT_FALSE(t.master.bit(true));
    t.now += 749;
    EXPECT_FALSE(t.master.bit(true));
    t.now += 1;
    EXPECT_TRUE(t.master.bit(true));
}

TEST(FunctionCommands, TheConversionTimeSurvivesTheClockWrap) {
    Sensor t;
    // The 500 ms conversion starts 256 ms before the counter wraps and ends at 244. Comparing
    // `now` with that end directly would call it finished at once, since 0xFFFFFF00 is larger than
    // 244.
    t.now = 0xFFFFFF00u;
    t.bus.sensor().setTemperature(30.0);
    t.command({0x44});
    t.now += 0x100;  // wrapped to 0
    EXPECT_EQ(t.temperatureRaw(), 0x0550);
    t.now += 244;
    EXPECT_EQ(t.temperatureRaw(), 30 * 16);
}

TEST(FunctionCommands, WriteScratchpadSetsAlarmsAndResolution) {
    Sensor t;
    t.command({0x4E, 0x19, 0xF6, 0x1F});  // 9-bit
    Bytes pad = t.readScratchpad();
    EXPECT_EQ((Bytes{pad[2], pad[3], pad[4]}), (Bytes{0x19, 0xF6, 0x1F}));
    EXPECT_TRUE(crcOk(pad));
    t.bus.sensor().setTemperature(10.125);
    t.convert();
    // 10.125 degrees is 162 = 0xA2; nine bits drop the lowest three, leaving 0xA0 = 160, or 10.0
    // degrees.
    EXPECT_EQ(t.temperatureRaw(), 0x00A0) << "9 bits: half degrees";

    // Only the resolution bits of the configuration take a write.
    t.command({0x4E, 0x00, 0x00, 0xFF});
    // Bits 5 and 6 hold the resolution. Bit 7 reads 0 and the low five bits read 1 whatever is
    // written, so 0xFF comes back as 0x7F and 0x00 as 0x1F.
    EXPECT_EQ(t.readScratchpad()[4], 0x7F);
    t.command({0x4E, 0x00, 0x00, 0x00});
    EXPECT_EQ(t.readScratchpad()[4], 0x1F);
}

TEST(FunctionCommands, CopyScratchpadStoresAndRecallE2Restores) {
    Sensor t;
    t.command({0x4E, 0x11, 0x22, 0x3F});
    t.command({0xB8});  // not copied: the EEPROM's factory values return
    EXPECT_EQ(t.readScratchpad()[2], 0x4B);

    t.command({0x4E, 0x11, 0x22, 0x3F});
    t.command({0x48});
    // A third set of values now fills the scratchpad, so the set read back below can only have
    // come from the EEPROM.
    t.command({0x4E, 0x33, 0x44, 0x7F});
    t.command({0xB8});
    const Bytes pad = t.readScratchpad();
    EXPECT_EQ((Bytes{pad[2], pad[3], pad[4]}), (Bytes{0x11, 0x22, 0x3F}));
}

TEST(FunctionCommands, ReadPowerSupplyAnswersExternallyPowered) {
    Sensor t;
    t.command({0xB4});
    EXPECT_TRUE(t.master.bit(true));
}

TEST(SensorFaults, BadRomCrcSpoilsOnlyTheCrcByte) {
    Sensor t;
    t.bus.sensor().setCorruptRomCrc(true);
    ASSERT_TRUE(t.master.reset());
    t.master.write({0x33});
    const Bytes rom = t.master.read(8);
    EXPECT_EQ(Bytes(rom.begin(), rom.begin() + 7),
              (Bytes{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00}));
    EXPECT_FALSE(crcOk(rom));
}

// A power cycle in the middle of a conversion: the conversion is lost, the
// scratchpad is the power-on one again, with TH, TL and the configuration
// from the EEPROM (not what WRITE SCRATCHPAD left), and the sensor waits
// for a reset.
TEST(SensorFaults, APowerCycleRestoresThePowerOnScratchpad) {
    Sensor t;
    t.bus.sensor().setTemperature(21.5);
    t.convert();
    t.command({0x4E, 0x10, 0x20, 0x1F});  // TH 16, TL 32, 9 bits: not copied
    t.command({0x44});
    t.now += 100;
    t.bus.sensor().powerOn();
    t.now += 1000;
    EXPECT_TRUE(t.master.bit(true)) << "deaf until the next reset";
    const Bytes pad = t.readScratchpad();
    EXPECT_EQ(pad, (Bytes{0x50, 0x05, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, pad[8]}));
    EXPECT_TRUE(crcOk(pad));
}

TEST(SensorFaults, BrownoutsStrikeInsideConversionsAtTheirRate) {
    Sensor t;
    t.bus.sensor().setTemperature(21.5);
    t.bus.sensor().setConversionTimeMs(750);
    // A normal conversion first puts 21.5 in the scratchpad, so that finding 0x0550 later proves a
    // restart and not a scratchpad left untouched since power-on.
    t.convert();
    ASSERT_EQ(t.temperatureRaw(), 21.5 * 16);

    // Every conversion browns out: its read slots stop saying "busy" at the
    // moment the sensor resets, and the power-on value is what is left.
    t.bus.sensor().setBrownoutRate(1.0);
    for (int i = 0; i < 20; ++i) {
        t.command({0x44});
        int busyMs = 0;
        // Steps the clock a millisecond at a time while the sensor holds the slots low. Fewer than
        // 750 steps means the restart came before the regular end.
        while (!t.master.bit(true)) {
            ++t.now;
            ++busyMs;
        }
        EXPECT_LT(busyMs, 750);
        EXPECT_EQ(t.temperatureRaw(), 0x0550);
        t.convert();  // (a brownout again)
    }

    t.bus.sensor().setBrownoutRate(0.25);
    int lost = 0;
    for (int i = 0; i < 2000; ++i) {
        // Alternating temperatures let a surviving conversion be told from a stale one: a result
        // left from the previous round would be off by two degrees.
        t.bus.sensor().setTemperature(i % 2 ? 20.0 : 22.0);
        t.convert();
        const std::int16_t raw = t.temperatureRaw();
        if (raw == 0x0550) {
            ++lost;
        } else {
            EXPECT_EQ(raw, (i % 2 ? 20.0 : 22.0) * 16);
        }
    }
    // With 2000 trials at 0.25 the expected count is 500 and the standard deviation about 19, so
    // the tolerance is roughly four deviations.
    EXPECT_NEAR(lost, 500, 80);

    t.bus.sensor().setBrownoutRate(0.0);
    t.convert();
    // The loop's last index, 1999, is odd, so the temperature still set is 20.0.
    EXPECT_EQ(t.temperatureRaw(), 20.0 * 16);
}

// The supply collapses at every conversion: each one ends in a restart, with
// the power-on 85 degC and TH, TL and the configuration from the EEPROM,
// whatever WRITE SCRATCHPAD left; what COPY SCRATCHPAD stored comes back.
TEST(SensorFaults, ACollapsingSupplyRestartsTheSensorAtEveryConversion) {
    Sensor t;
    t.bus.sensor().setTemperature(21.5);
    t.convert();
    t.command({0x4E, 0x10, 0x20, 0x1F});
    t.command({0x48});                    // stored: TH 16, TL 32, 9 bits
    t.command({0x4E, 0xA5, 0x20, 0x1F});  // a marker in TH, not stored
    t.bus.sensor().setSupplyCollapse(true);
    for (int i = 0; i < 10; ++i) {
        t.convert();
        const Bytes pad = t.readScratchpad();
        EXPECT_EQ(pad, (Bytes{0x50, 0x05, 0x10, 0x20, 0x1F, 0xFF, 0x0C, 0x10, pad[8]})) << i;
        // Puts the marker back after the restart has replaced it with the stored 0x10, so the next
        // round again starts with a scratchpad that differs from the EEPROM.
        t.command({0x4E, 0xA5, 0x20, 0x1F});
    }
    t.bus.sensor().setSupplyCollapse(false);
    t.convert();
    // The configuration is 9 bits here; 21.5 * 16 = 344 is a multiple of 8, so the coarser
    // resolution loses nothing.
    EXPECT_EQ(t.temperatureRaw(), 21.5 * 16);
    EXPECT_EQ(t.readScratchpad()[2], 0xA5) << "the marker stays while the supply holds";
}

}  // namespace
}  // namespace thermo
