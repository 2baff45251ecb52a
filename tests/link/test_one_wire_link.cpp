#include "link/one_wire_link.h"

#include <gtest/gtest.h>

#include "tests/link/sim_fixture.h"

namespace thermo {
namespace {

TEST(BusReset, SensorAnswersWithPresence) {
    testing::SimulatedLink t;
    EXPECT_TRUE(t.link.BusReset());
    EXPECT_TRUE(t.state.PresenceFlag);
}

}  // namespace
}  // namespace thermo
