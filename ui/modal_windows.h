#pragma once
// Closing whatever modal window or popup menu is open, so that a shut-down
// asked for from outside (a termination signal) never waits for a click:
// error boxes, the About box, Setup, the circuit window, the file dialog
// and the popup menu are closed, innermost first. Their nested loops end as
// soon as control returns to them.

namespace thermo {

void closeModalWindows();

}  // namespace thermo
