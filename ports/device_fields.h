#pragma once
// The sensor identified into the window's device fields, as every opening of
// a port does it: the readings cleared first (which stops the cycle), then
// the ROM code with its verdict as soon as it is in. A code whose CRC checks
// starts measuring (WindowState::setIdentification) before the rest of the
// identification goes out on the bus.

#include "link/identify.h"
#include "link/one_wire_link.h"
#include "state/rom_code_text.h"
#include "state/window_state.h"

namespace thermo {

// True when a presence pulse answered the first reset (the fields are then
// filled, whatever the verdict); false leaves them cleared.
bool identifyIntoWindow(OneWireLink& link, WindowState& window);

}  // namespace thermo
