#pragma once
// ds18b20-sim run as a child process, and a client of its pseudo-terminal
// that drives the bus the way a serial port program does.

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/line_reader.h"

namespace thermo::testing {

class SimProcess {
  public:
    // Starts the simulator with `args`; with `withInput` false its standard
    // input is /dev/null. Waits for the first line (the terminal's path).
    explicit SimProcess(const std::vector<std::string>& args, bool withInput = true);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& path() const { return path_; }
    pid_t pid() const { return pid_; }

    // Sends one command line and returns the next line of standard output.
    std::string command(const std::string& line);
    void send(const std::string& line);
    // The next line of standard output or standard error, empty when none
    // comes within a generous guard time.
    std::string readLine();
    std::string readErrorLine();
    // All of standard output up to its end.
    std::string readRest();
    // Closes the simulator's standard input.
    void closeInput();
    // Sends `signal` and returns the exit status (as from waitpid).
    int stop(int signal);

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    LineReader out_;
    LineReader err_;
    std::string path_;
};

// The bus as a serial port program sees it on the simulator's terminal.
class PtyClient {
  public:
    explicit PtyClient(const std::string& path);
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Raw 8N1 at `speed`, or with other settings changed by `adjust`.
    void setLine(speed_t speed);
    termios attributes() const;
    void setAttributes(const termios& tio);

    // Sends one byte and returns its echo; none when nothing comes back
    // within `waitMs`.
    std::optional<std::uint8_t> exchange(std::uint8_t byte, int waitMs = 2000);
    bool reset();
    std::uint8_t touch(std::uint8_t value);
    std::vector<std::uint8_t> read(int count);

  private:
    int fd_ = -1;
};

// The simulator's path, given by the build.
std::string simulatorPath();

}  // namespace thermo::testing
