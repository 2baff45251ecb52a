/*
 * Gathers pipe data in a buffer through poll and read, and cuts lines from it.
 */
#include "tests/support/line_reader.h"

#include <poll.h>
#include <unistd.h>

namespace thermo::testing {

bool LineReader::fill(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    char chunk[512];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> LineReader::next(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    for (;;) {
        // The buffer comes first, so a whole line already read is returned even past the deadline:
        // "ab\ncd" gives "ab" and keeps "cd".
        const std::size_t newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        // Rounded down to whole milliseconds: 0.9 ms left counts as none.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0 || !fill(static_cast<int>(left))) return std::nullopt;
    }
}

std::string LineReader::rest(std::chrono::milliseconds quiet) {
    // The quiet time starts afresh after each chunk, so steady output keeps this reading.
    while (fill(static_cast<int>(quiet.count()))) {
    }
    std::string text = std::move(buffer_);
    buffer_.clear();
    return text;
}

}  // namespace thermo::testing
