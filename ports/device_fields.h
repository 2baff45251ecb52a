#pragma once
// The sensor identified into the window's device fields, as every opening of
// a port does it: the readings cleared first (which stops the cycle), then
// the ROM code with its verdict as soon as it is in. A code whose CRC checks
// starts measuring (WindowState::setIdentification) before the rest of the
// identification goes out on the bus. A code that fails its CRC brings the
// search's result instead when it found several sensors, or sensors beside
// other devices (ports/sensor_search.h): the sensors listed as a shared
// bus, the chosen one identified with a code that checks. Otherwise the
// failed code is shown as it was read.

#include <QObject>
#include <functional>

#include "link/bus_worker.h"
#include "link/identify.h"
#include "link/one_wire_link.h"
#include "state/rom_code_text.h"
#include "state/window_state.h"

namespace thermo {

// True when a presence pulse answered the first reset (the fields are then
// filled, whatever the verdict); false leaves them cleared.
bool identifyIntoWindow(OneWireLink& link, WindowState& window);
// The same with the bus traffic as one job on `bus`: the readings are
// cleared here at once, the fields filled here as soon as the ROM code is
// in (while the rest of the job goes on), and `done` gets the presence once
// the job has returned (not when `context` is gone by then).
void identifyIntoWindow(BusWorker& bus, OneWireLink& link, WindowState& window, QObject* context,
                        std::function<void(bool presence)> done);
// The same, waiting for the job with the event loop running (see
// BusWorker::await).
bool awaitIdentification(BusWorker& bus, OneWireLink& link, WindowState& window);

}  // namespace thermo
