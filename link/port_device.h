#pragma once
// From a port's name to the serial device behind it, and whether that device
// could be taken now, with the reason in words when it cannot.

#include <sys/types.h>

#include <string>

#include "link/port_names.h"
#include "state/result.h"

namespace thermo {

struct PortDevice {
    std::string configuredPath;  // as the resolver gave it, e.g. a /dev/serial/by-id link
    std::string path;            // with every link resolved: the name the device is opened by
    dev_t rdev = 0;              // the device itself, however it is reached

    // "/dev/ttyS0", or "/dev/serial/by-id/usb-X -> /dev/ttyUSB0" for a link.
    std::string label() const;
};

// Resolves `name` with `resolver` and follows links to a character device.
// Fails as InvalidName when the name has no path or the path is no character
// device, NotFound when nothing is there, with the errno of the failed call.
Result<PortDevice> findPortDevice(const std::string& name, const PortPathResolver& resolver);

// Whether `device` could be opened and held now, asked without taking it: a
// live UUCP lock, an open that fails (EBUSY under another opener's TIOCEXCL,
// EACCES, ENXIO...), TIOCEXCL set by another opener (which root's open
// passes) or another open's flock each give the reason. The probe
// opens and closes a descriptor of its own (O_NONBLOCK, O_NOCTTY), so it
// must not be used on a device this process holds.
Status probePortDevice(const PortDevice& device);

// Whether `device` looks free, asked without opening it: opening a tty
// raises DTR and RTS, which on a station's PTT interface keys the
// transmitter. This user may read and write the node, a UART answers there
// (the kernel lists ttyS ports a PC may not have), and no live UUCP lock
// names it (every copy of this program holds one while it holds a port).
// A program that holds a port with TIOCEXCL or flock alone, without a lock
// file, is found only by opening it (probePortDevice).
Status accessPortDevice(const PortDevice& device);

// The error for a failed open of `device` with `errnum`, in the words the
// error boxes show: permission problems name the device's group ("dialout").
SystemError portOpenError(const PortDevice& device, int errnum);

// The error for a device held by someone else; `owner` is the holding
// process when a lock file names it, else 0.
SystemError portBusyError(const PortDevice& device, pid_t owner);

}  // namespace thermo
