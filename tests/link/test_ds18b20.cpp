// One scratchpad judged on its own: which fault the sensor's checks find
// first, at the edges of the range and the configuration byte.

#include <gtest/gtest.h>

#include <optional>

#include "link/ds18b20.h"
#include "tests/link/scratchpads.h"
#include "tests/link/sim_fixture.h"

namespace thermo {
namespace {

using testing::filled;
using testing::padOf;

// A sensor's block around the temperature register `raw`, its CRC spoilt
// when asked.
Scratchpad block(int raw, std::uint8_t config = 0x7F, bool spoilCrc = false) {
    Scratchpad pad = padOf(raw, config);
    if (spoilCrc) pad[8] ^= 0x01;
    return pad;
}

TEST(ScratchpadFault, FirstFaultFoundInAFixedOrder) {
    struct Case {
        const char* name;
        Scratchpad pad;
        std::optional<ScratchpadFault> fault;
    };
    const Case cases[] = {
        {"25.0625 degC", block(0x0191), std::nullopt},
        {"-55 degC, the bottom of the range", block(-880), std::nullopt},
        {"+125 degC, the top of the range", block(2000), std::nullopt},
        {"the 85 degC power-on value is sound on its own", block(kPowerOnSixteenths), std::nullopt},
        {"9 bits of resolution", block(0x0191, 0x1F), std::nullopt},
        {"a shorted line: its CRC matches", filled(0x00), ScratchpadFault::AllZeros},
        {"nobody driving the line", filled(0xFF), ScratchpadFault::AllOnes},
        {"a damaged CRC byte", block(0x0191, 0x7F, true), ScratchpadFault::CrcMismatch},
        // The CRC is looked at before what it protects.
        {"a damaged CRC and a foreign configuration", block(0x0191, 0x00, true),
         ScratchpadFault::CrcMismatch},
        {"bit 7 of the configuration set", block(0x0191, 0xFF), ScratchpadFault::Configuration},
        {"bit 0 of the configuration clear", block(0x0191, 0x7E), ScratchpadFault::Configuration},
        {"-55.0625 degC", block(-881), ScratchpadFault::OutOfRange},
        {"+125.0625 degC", block(2001), ScratchpadFault::OutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scratchpadFault(c.pad), c.fault);
        EXPECT_EQ(readingFromScratchpad(c.pad).has_value(), !c.fault.has_value());
    }
}

TEST(RawSixteenths, TheTemperatureRegisterIsTwosComplement) {
    EXPECT_EQ(rawSixteenths(block(0x0191)), 401);
    EXPECT_EQ(rawSixteenths(block(-880)), -880);
    EXPECT_EQ(rawSixteenths(filled(0xFF)), -1);
}

// A transaction for one sensor among several: a reset, then MATCH ROM, its
// eight bytes, the command and what follows in one burst. The addressed
// sensor answers as to SKIP ROM; any other code finds nobody listening, and
// the line stays high.
TEST(SensorAddress, MatchRomSpeaksToTheOneSensorItNames) {
    const RomCode rom{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
    RomCode other = rom;
    other[1] ^= 0x01;
    testing::SimulatedLink s;
    s.bus.sensor().setTemperature(21.5);
    const std::optional<Scratchpad> skipped = readScratchpad(s.link);
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(scratchpadFault(*skipped));

    s.port.clearSent();
    const int resetsBefore = s.port.counters().resets;
    const std::optional<Scratchpad> matched = readScratchpad(s.link, rom);
    EXPECT_EQ(matched, skipped);
    EXPECT_EQ(s.port.counters().resets - resetsBefore, 1);
    // The reset byte, then (1 + 8 + 1 + 9) bytes of eight slots each.
    ASSERT_EQ(s.port.sent().size(), 1u + 19u * 8u);
    std::vector<std::uint8_t> head;
    for (std::size_t byte = 0; byte < 10; ++byte) {
        std::uint8_t value = 0;
        for (std::size_t bit = 0; bit < 8; ++bit)
            if (s.port.sent()[1 + byte * 8 + bit] == 0xFF) value |= std::uint8_t(1u << bit);
        head.push_back(value);
    }
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0x55, 0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96,
                                               0xBE}));
    EXPECT_EQ(addressBytes(rom), 9u);
    EXPECT_EQ(addressBytes(std::nullopt), 1u);

    EXPECT_EQ(readScratchpad(s.link, other), filled(0xFF));
    EXPECT_EQ(readsExternalPower(s.link, other), true) << "nobody pulls the slot low";

    // WRITE SCRATCHPAD reaches the named sensor only.
    ASSERT_TRUE(writeScratchpad(s.link, 0x11, 0x22, 0x7F, other));
    EXPECT_EQ(s.bus.sensor().scratchpad()[kThByte], (*skipped)[kThByte]);
    ASSERT_TRUE(writeScratchpad(s.link, 0x11, 0x22, 0x7F, rom));
    EXPECT_EQ(s.bus.sensor().scratchpad()[kThByte], 0x11);
    EXPECT_EQ(s.bus.sensor().scratchpad()[kTlByte], 0x22);
    EXPECT_EQ(readsExternalPower(s.link, rom), true);

    s.bus.faults().noSensor = true;
    EXPECT_EQ(readScratchpad(s.link, rom), std::nullopt) << "no presence: nothing more sent";
}

}  // namespace
}  // namespace thermo
