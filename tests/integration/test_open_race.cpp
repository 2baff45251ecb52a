// Two copies started together, both with COM1 saved, reach for the same
// pseudo-terminal at the same moment: two processes, each with the real port
// layer (ports_driver), one ds18b20-sim. Every time exactly one holds the port
// and finds the sensor; the other shows "Port COM1 is not available." and
// holds nothing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "tests/integration/fault_fixture.h"
#include "tests/link/child_process.h"

namespace thermo::integration {
namespace {

using testing::ChildProcess;

struct Outcome {
    int current = -1;
    std::string box;
};

// Reads the driver's answer to "select 1", with any box it showed on the way.
Outcome answerOf(ChildProcess& copy) {
    Outcome outcome;
    for (;;) {
        const std::optional<std::string> line = copy.readLine();
        if (!line) return outcome;
        if (line->starts_with("box ")) outcome.box = line->substr(4);
        if (line->starts_with("selected 1 current ")) {
            outcome.current = std::stoi(line->substr(19));
            return outcome;
        }
    }
}

TEST(OpenRace, ExactlyOneOfTwoCopiesHoldsThePortTheOtherSaysItIsNotAvailable) {
    // Each copy on its own: no session bus to share.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    SimulatorProcess sim({});
    ASSERT_FALSE(sim.path().empty());
    const std::string map = "COM1=" + sim.path();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ChildProcess first({THERMO_PORTS_DRIVER, "--map", map});
        ChildProcess second({THERMO_PORTS_DRIVER, "--map", map});
        ASSERT_EQ(first.readLine(), std::optional<std::string>("ready"));
        ASSERT_EQ(second.readLine(), std::optional<std::string>("ready"));
        // Both commands leave before either answer is read.
        first.writeLine("select 1");
        second.writeLine("select 1");
        const Outcome a = answerOf(first);
        const Outcome b = answerOf(second);
        ASSERT_TRUE((a.current == 1) != (b.current == 1))
            << "first " << a.current << " '" << a.box << "', second " << b.current << " '" << b.box
            << "'";
        const Outcome& holder = a.current == 1 ? a : b;
        const Outcome& other = a.current == 1 ? b : a;
        EXPECT_EQ(holder.box, "");
        EXPECT_EQ(other.current, 0);
        EXPECT_TRUE(other.box.starts_with("Error|Port COM1 is not available.|")) << other.box;

        ChildProcess& holding = a.current == 1 ? first : second;
        holding.writeLine("state");
        EXPECT_EQ(holding.readLine(), std::optional<std::string>("state current 1 bus 0 ecrc OK"));
        first.writeLine("quit");
        second.writeLine("quit");
        EXPECT_EQ(first.readLine(), std::optional<std::string>("bye"));
        EXPECT_EQ(second.readLine(), std::optional<std::string>("bye"));
        EXPECT_EQ(first.wait(), 0);
        EXPECT_EQ(second.wait(), 0);
    }
}

}  // namespace
}  // namespace thermo::integration
