#pragma once
// USB serial adapters hold received bytes for up to 16 ms before passing them
// on, which eats a third of the 50 ms an echo may take. ASYNC_LOW_LATENCY
// asks the driver to pass each byte on at once. Drivers without the serial
// ioctls (pseudo-terminals, some USB chips) simply keep their timing.

#include <optional>

namespace thermo {

// Requests low latency on the open tty `fd`. Returns the driver's flags as
// they were when they had to be changed (for restoreSerialFlags), nullopt
// when nothing was changed: already set, or not supported.
std::optional<int> requestLowLatency(int fd);

// Puts back the flags requestLowLatency found; failures are ignored (the
// device may be gone).
void restoreSerialFlags(int fd, int flags);

}  // namespace thermo
