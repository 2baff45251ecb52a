// One scratchpad judged on its own: which fault the sensor's checks find
// first, at the edges of the range and the configuration byte.

#include <gtest/gtest.h>

#include <optional>

#include "link/ds18b20.h"
#include "tests/link/scratchpads.h"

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

}  // namespace
}  // namespace thermo
