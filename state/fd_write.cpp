/*
 * Repeats write until no bytes are left, dropping those already taken after each short write; an
 * empty text succeeds without a call.
 */
#include "state/fd_write.h"

#include <unistd.h>

#include <cerrno>

namespace thermo {

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemErrorFromErrno(errno, "write " + path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return success();
}

}  // namespace thermo
