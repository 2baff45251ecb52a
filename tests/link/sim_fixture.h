#pragma once
// A link over the in-process simulated adapter on a manual clock.

#include <cstdlib>

#include "link/one_wire_link.h"
#include "sim/adapter_bus.h"
#include "sim/simulated_port.h"
#include "state/thermometer_state.h"

namespace thermo::testing {

struct SimulatedLink {
    ManualTickClock clock{1000};
    AdapterBus bus{[this] { return clock.GetTickCount(); }};
    SimulatedPort port{bus, clock};
    ThermometerState state;
    OneWireLink link{port, clock};

    // COM1 is free on a new simulated port; nothing here works without it.
    SimulatedLink() {
        if (!port.OpenCOM("COM1")) std::abort();
    }
};

}  // namespace thermo::testing
