/*
 * Both functions read the driver's whole serial_struct, change only its flags and write it back,
 * keeping the other settings.
 */
#include "link/low_latency.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace thermo {

std::optional<int> requestLowLatency(int fd) {
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return std::nullopt;
    if ((info.flags & ASYNC_LOW_LATENCY) != 0) return std::nullopt;
    const int before = info.flags;
    info.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &info) != 0) return std::nullopt;
    return before;
}

void restoreSerialFlags(int fd, int flags) {
    serial_struct info{};
    // TIOCSSERIAL takes the whole struct, so without this read the zeroed fields would go out as
    // settings.
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return;
    info.flags = flags;
    (void)::ioctl(fd, TIOCSSERIAL, &info);
}

}  // namespace thermo
