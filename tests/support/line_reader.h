#pragma once
// The lines a child process writes to a pipe, read as they come: what a test
// reads from a program's standard output or standard error.

#include <chrono>
#include <optional>
#include <string>

namespace thermo::testing {

class LineReader {
  public:
    LineReader() = default;
    // Reads `fd`, which stays the caller's to close.
    explicit LineReader(int fd) : fd_(fd) {}

    int fd() const { return fd_; }

    // The next whole line without its newline; none when the pipe ends or
    // `deadline` passes before the line is complete.
    std::optional<std::string> next(std::chrono::steady_clock::time_point deadline);
    // Everything not yet read, up to the pipe's end or until nothing more
    // comes for `quiet`.
    std::string rest(std::chrono::milliseconds quiet);

  private:
    // Appends what the pipe has within `waitMs`; false at its end or when
    // nothing came.
    bool fill(int waitMs);

    int fd_ = -1;
    std::string buffer_;
};

}  // namespace thermo::testing
