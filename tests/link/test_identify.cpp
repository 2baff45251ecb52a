#include "link/identify.h"

#include <gtest/gtest.h>

#include "tests/link/sim_fixture.h"

namespace thermo {
namespace {

struct Identified : testing::SimulatedLink {
    WindowState window{state};
};

TEST(IdentifyDevice, DefaultRomIsIdentifiedAndStartsMeasuring) {
    Identified t;
    EXPECT_TRUE(IdentifyDevice(t.link, t.window));
    EXPECT_EQ(t.window.eid(), "28H");
    EXPECT_EQ(t.window.esnum(), "0000015B1CA2H");
    EXPECT_EQ(t.window.ecrc(), "OK");
    EXPECT_TRUE(t.window.timer1Enabled());
    EXPECT_TRUE(t.window.startChecked());
}

}  // namespace
}  // namespace thermo
