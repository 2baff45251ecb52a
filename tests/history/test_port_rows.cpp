// A port's rows across sensor swaps, and where the sensor changed.

#include <gtest/gtest.h>

#include "history/log_reader.h"

namespace thermo::testing {
namespace {

// Builds minute rows by hand and checks how they are filtered by port and how sensor swaps are
// found in them. The helper takes a minute number and stores seconds, so minute 7 starts at 420,
// the unit the expected changes use. Rows are listed oldest first.
MinuteRow row(std::int64_t minute, const char* sensor, const char* port = "COM1") {
    MinuteRow r;
    r.start = minute * 60;
    r.mean = r.min = r.max = 20.0;
    r.readings = 60;
    r.sensor = sensor;
    r.port = port;
    return r;
}

TEST(PortRows, EverySensorOfThePortAndNoneOfAnother) {
    const std::vector<MinuteRow> rows = {row(1, "A"), row(1, "X", "COM2"), row(2, "A"),
                                         row(3, "B"), row(3, "X", "COM2"), row(4, "B")};
    const std::vector<MinuteRow> com1 = rowsOfPort(rows, "COM1");
    ASSERT_EQ(com1.size(), 4u);
    for (const MinuteRow& r : com1) EXPECT_EQ(r.port, "COM1");
    EXPECT_EQ(rowsOfPort(rows, "COM2").size(), 2u);
    // A port without rows gives an empty list, not the rows of the latest port.
    EXPECT_TRUE(rowsOfPort(rows, "COM3").empty());
    // No port chosen: the port of the latest row.
    EXPECT_EQ(rowsOfPort(rows, "").size(), 4u);
    // Without rows there is no latest port to fall back on, so the result is empty.
    EXPECT_TRUE(rowsOfPort({}, "").empty());
}

// A change carries the start of the new sensor's first row: after A at minute 2 and B at minute 7
// it is 420, not 120. A to-and-fro inside minute 2 begins and ends with A, so it counts as no
// swap, though neighbouring rows differ twice.
TEST(SensorChanges, EachSwapOnceWithBothSerials) {
    const struct {
        const char* name;
        std::vector<MinuteRow> rows;
        std::vector<SensorChange> changes;
    } cases[] = {
        {"none", {row(1, "A"), row(2, "A"), row(9, "A")}, {}},
        {"one swap after a gap", {row(1, "A"), row(2, "A"), row(7, "B")}, {{420, 0, "A", "B"}}},
        {"and back",
         {row(1, "A"), row(2, "B"), row(3, "A")},
         {{120, 0, "A", "B"}, {180, 0, "B", "A"}}},
        // The swap's own minute holds both; the old one's part comes first.
        {"within a minute",
         {row(1, "A"), row(2, "A"), row(2, "B"), row(3, "B")},
         {{120, 0, "A", "B"}}},
        {"to and fro within a minute", {row(1, "A"), row(2, "B"), row(2, "A"), row(3, "A")}, {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(sensorChanges(c.rows), c.changes) << c.name;
}

}  // namespace
}  // namespace thermo::testing
