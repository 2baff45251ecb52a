#pragma once
// ds18b20-thermometer or ds18b20-station run as a child process, the way a service manager or a
// shell runs it: its own environment, standard output and standard error
// read by the test line by line.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/line_reader.h"

namespace thermo::testing {

// The programs' paths, given by the build.
std::string thermometerPath();
std::string stationPath();

class ThermometerProcess {
  public:
    // Runs `program` (ds18b20-thermometer unless named) with `args` and
    // exactly the environment `environment` ("NAME=value" entries).
    ThermometerProcess(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment,
                       const std::string& program = thermometerPath());
    ~ThermometerProcess();
    ThermometerProcess(const ThermometerProcess&) = delete;
    ThermometerProcess& operator=(const ThermometerProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Reads the log until a line containing `text` arrives, or until
    // `timeout` has passed; that line, or none.
    std::optional<std::string> waitForLog(const std::string& text,
                                          std::chrono::milliseconds timeout);
    // Every log line read so far, each ended by "\n".
    const std::string& log() const { return log_; }
    // The next line of standard output, none within `timeout`.
    std::optional<std::string> readOutputLine(std::chrono::milliseconds timeout);
    // Closes the reading end of standard output, as `| head -1` does once it
    // has its line.
    void closeOutput();

    // Sends `signal` (0 sends none, to wait for an end of its own); the exit status (as from
    // waitpid) and the time it took to end, none when it did not end within `timeout` (it is then
    // killed).
    struct Ending {
        int status = -1;
        std::chrono::milliseconds took{};
    };
    std::optional<Ending> stop(int signal, std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    LineReader out_;
    LineReader err_;
    std::string log_;
};

}  // namespace thermo::testing
