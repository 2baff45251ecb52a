#include <gtest/gtest.h>

#include "link/crc8.h"
#include "link/ds18b20.h"

namespace thermo {
namespace {

// A scratchpad as a sensor at 12 bits sends it: the two temperature bytes,
// TH, TL, configuration, three reserved bytes and the CRC.
Scratchpad padWith(std::uint8_t lsb, std::uint8_t msb) {
    Scratchpad pad{lsb, msb, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0};
    pad[8] = crc8(std::span<const std::uint8_t>(pad.data(), 8));
    return pad;
}

struct DisplayRow {
    std::uint8_t lsb, msb;
    const char* what;
    bool negative;
    std::uint16_t tenths;
    const char* shown;  // the five cells in order
};

const DisplayRow kDisplayTable[] = {
    {0x91, 0x01, "25.0625 degC", false, 250, " 25.0"},
    {0x08, 0x00, "0.5 degC", false, 5, "  0.5"},
    {0x00, 0x00, "0 degC", false, 0, "  0.0"},
    {0xF8, 0xFF, "-0.5 degC", true, 5, " -0.5"},
    {0x5E, 0xFF, "-10.125 degC", true, 101, "-10.1"},
    {0x90, 0xFC, "-55 degC", true, 550, "-55.0"},
    {0xD0, 0x07, "+125 degC", false, 1250, "125.0"},
    {0x50, 0x05, "85 degC, power-on value", false, 850, " 85.0"},
    {0xFF, 0xFF, "all ones", true, 0, " -0.0"},
};

TEST(DecodeTemperature, EveryRowOfTheDisplayTable) {
    for (const DisplayRow& row : kDisplayTable) {
        SCOPED_TRACE(row.what);
        const Reading reading = decodeTemperature(row.lsb, row.msb);
        EXPECT_EQ(reading.negative, row.negative);
        EXPECT_EQ(reading.tenths, row.tenths);
        EXPECT_EQ(windowText(reading), QString::fromLatin1(row.shown));
    }
}

TEST(DecodeTemperature, TruncatesTowardZeroNeverRounds) {
    // 0.9375 degC and -0.9375 degC are 9.375 tenths: 9, not 10.
    EXPECT_EQ(decodeTemperature(0x0F, 0x00), (Reading{false, 9}));
    EXPECT_EQ(decodeTemperature(0xF1, 0xFF), (Reading{true, 9}));
    // 0.0625 degC is below one tenth.
    EXPECT_EQ(decodeTemperature(0x01, 0x00), (Reading{false, 0}));
}

TEST(DisplayText, PadsAndCutsToFiveCharacters) {
    struct Case {
        Reading reading;
        const char* shown;
    };
    const Case cases[] = {
        {{false, 1}, "  0.1"},    {{true, 1}, " -0.1"},    {{false, 99}, "  9.9"},
        {{true, 99}, " -9.9"},    {{false, 999}, " 99.9"}, {{true, 999}, "-99.9"},
        {{false, 6553}, "655.3"},  // four digits: the leading one is dropped
        {{true, 1000}, "100.0"},   // five characters with the sign: the sign is dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowText(c.reading), QString::fromLatin1(c.shown)) << c.shown;
        EXPECT_EQ(windowText(c.reading).size(), 5);
    }
}

TEST(ReadingFromScratchpad, TakesOnlyBlocksWithAGoodCrc) {
    for (const DisplayRow& row : kDisplayTable) {
        SCOPED_TRACE(row.what);
        const std::optional<Reading> reading = readingFromScratchpad(padWith(row.lsb, row.msb));
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(*reading, (Reading{row.negative, row.tenths}));
    }
}

TEST(ReadingFromScratchpad, RefusesWhatNoSensorSent) {
    Scratchpad flipped = padWith(0x91, 0x01);
    flipped[0] ^= 0x10;  // 26.0625 degC with the CRC of 25.0625
    Scratchpad badCrc = padWith(0x91, 0x01);
    badCrc[8] ^= 0x01;
    Scratchpad allOnes;
    allOnes.fill(0xFF);    // the sensor gone: every read slot high
    Scratchpad allZero{};  // a shorted bus: passes the CRC

    ASSERT_EQ(crc8(allZero), 0) << "the all-zero block must be caught by more than the CRC";
    for (const Scratchpad& pad : {flipped, badCrc, allOnes, allZero})
        EXPECT_FALSE(readingFromScratchpad(pad).has_value());
}

}  // namespace
}  // namespace thermo
