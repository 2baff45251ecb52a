#pragma once
// The port names' device paths as the user maps them in the settings file:
//
//   [Ports]
//   COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0
//
// A name with no entry, or an empty one, takes the default mapping
// (COM1 -> /dev/ttyS0).

#include <string>

#include "link/port_names.h"

namespace thermo {

inline constexpr char kPortsSection[] = "Ports";

// A resolver that reads the file at every call, so an edit of the mapping
// takes effect at the next open of the port.
PortPathResolver makeSettingsPortResolver(std::string settingsPath);

}  // namespace thermo
