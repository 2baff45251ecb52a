/*
 * Turns a baud rate and character size into termios flag bits and gives them to the kernel by
 * ioctl. Both public calls compare the request with the cached mode, then share set(), differing
 * in the request code. The cache is filled only after the kernel accepts, and fd is not part of
 * it, so a new descriptor needs reset() first.
 */
#include "link/tty_rates.h"

// The kernel's own termios and constants: this file alone must not see the C
// library's <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace thermo {

namespace {

// base_ holds 64 bytes; a larger kernel structure would overrun it in set().
static_assert(sizeof(struct termios) <= 64);

std::optional<unsigned> speedBits(std::int32_t baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return std::nullopt;
    }
}

unsigned sizeBits(std::int32_t bits) {
    switch (bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

}  // namespace

bool TtyRates::apply(int fd, std::int32_t baud, std::int32_t dataBits) {
    if (current_ && *current_ == Mode{baud, dataBits}) return true;
    return set(fd, baud, dataBits, TCSETS);
}

bool TtyRates::applyAndDiscardInput(int fd, std::int32_t baud, std::int32_t dataBits) {
    if (current_ && *current_ == Mode{baud, dataBits}) return false;
    return set(fd, baud, dataBits, TCSETSF);
}

bool TtyRates::set(int fd, std::int32_t baud, std::int32_t dataBits, unsigned long request) {
    const std::optional<unsigned> speed = speedBits(baud);
    if (!speed) {
        // An unlisted rate such as 14400 also drops the saved settings, so the next listed one
        // reads them from fd again.
        reset();
        return false;
    }
    struct termios line {};
    if (!base_) {
        if (::ioctl(fd, TCGETS, &line) != 0) return false;
        base_.emplace();
        std::memcpy(base_->data(), &line, sizeof line);
    }
    std::memcpy(&line, base_->data(), sizeof line);
    // No separate input rate (CIBAUD 0): both directions at `baud`.
    line.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD | CSIZE);
    line.c_cflag |= static_cast<tcflag_t>(*speed | sizeBits(dataBits));
    if (::ioctl(fd, request, &line) != 0) {
        // base_ stays, but with no cached mode even a repeat of the previous request reaches the
        // kernel again.
        current_.reset();
        return false;
    }
    current_ = Mode{baud, dataBits};
    return true;
}

}  // namespace thermo
