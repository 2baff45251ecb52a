/*
 * Starts a program as a child with fork and execve and hands the test its output through two
 * pipes. Log lines from standard error gather in one string as the test waits for them; standard
 * output is read on demand. The pid is kept until stop reaps the child, and a child still held at
 * destruction is killed there.
 */
#include "tests/station/thermometer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace thermo::testing {

std::string thermometerPath() { return DS18B20_THERMOMETER_PATH; }
std::string stationPath() { return DS18B20_STATION_PATH; }

ThermometerProcess::ThermometerProcess(const std::vector<std::string>& args,
                                       const std::vector<std::string>& environment,
                                       const std::string& programPath) {
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends themselves out of the started program; dup2 clears the
    // flag on the copies it makes.
    if (::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    std::string program = programPath;
    std::vector<std::string> argCopies(args);
    std::vector<std::string> envCopies(environment);
    // Built before the fork, as a threaded process's child should not allocate; the pointers lead
    // into copies that outlive the call.
    std::vector<char*> argv{program.data()};
    for (std::string& a : argCopies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envCopies) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = LineReader(out[0]);
    err_ = LineReader(err[0]);
}

ThermometerProcess::~ThermometerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(out_.fd());
    ::close(err_.fd());
}

std::optional<std::string> ThermometerProcess::waitForLog(const std::string& text,
                                                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // One deadline covers all the lines; those passed over go to log_, and a later wait does not
    // see them again.
    while (const std::optional<std::string> line = err_.next(deadline)) {
        log_ += *line + "\n";
        if (line->find(text) != std::string::npos) return line;
    }
    return std::nullopt;
}

std::optional<std::string> ThermometerProcess::readOutputLine(std::chrono::milliseconds timeout) {
    return out_.next(std::chrono::steady_clock::now() + timeout);
}

void ThermometerProcess::closeOutput() {
    ::close(out_.fd());
    // With fd -1 the destructor's close fails with EBADF instead of hitting a reused descriptor.
    out_ = LineReader();
}

std::optional<ThermometerProcess::Ending> ThermometerProcess::stop(
    int signal, std::chrono::milliseconds timeout) {
    using namespace std::chrono;
    if (pid_ <= 0) return std::nullopt;
    const auto start = steady_clock::now();
    ::kill(pid_, signal);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once reaped, the pid may be reused, so the destructor must not signal it.
            pid_ = -1;
            // The rest of the log, up to its end: no line has a NUL byte.
            waitForLog(std::string(1, '\0'), seconds(5));
            return Ending{status, duration_cast<milliseconds>(steady_clock::now() - start)};
        }
        // pid_ stays set, so the destructor still kills a child that outlasts the timeout.
        if (steady_clock::now() - start > timeout) return std::nullopt;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

}  // namespace thermo::testing
