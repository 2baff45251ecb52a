/*
 * Runs the simulator as a child process whose standard streams are pipes, and talks to its
 * pseudo-terminal as a serial port client. Constructing a SimProcess forks, starts the program and
 * blocks for the first output line, which becomes the path that a PtyClient can open. Text
 * commands go down the input pipe and replies come back line by line, while bus traffic goes
 * through the terminal one byte and one echo at a time. Destroying a SimProcess kills and reaps
 * the child.
 */
#include "tests/sim/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace thermo::testing {

namespace {

// Long enough for a loaded machine; only reached when something is wrong.
constexpr std::chrono::milliseconds kGuard{10000};

std::string lineOrEmpty(LineReader& reader) {
    return reader.next(std::chrono::steady_clock::now() + kGuard).value_or(std::string());
}

}  // namespace

std::string simulatorPath() { return DS18B20_SIM_PATH; }

SimProcess::SimProcess(const std::vector<std::string>& args, bool withInput) {
    int in[2], out[2], err[2];
    // O_CLOEXEC drops the child's original pipe ends at execv, while the copies made by dup2 stay
    // open. Otherwise the child would hold the write end of its own input and see no end of file
    // after closeInput().
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        if (withInput) {
            ::dup2(in[0], STDIN_FILENO);
        } else {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
        }
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        std::vector<char*> argv;
        std::string program = simulatorPath();
        argv.push_back(program.data());
        // execv needs writable char pointers; the copies exist in full before their addresses are
        // taken, because a growing vector would move them.
        std::vector<std::string> copies(args);
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = LineReader(out[0]);
    err_ = LineReader(err[0]);
    if (!withInput) closeInput();
    path_ = readLine();
}

SimProcess::~SimProcess() {
    if (pid_ > 0) stop(SIGKILL);
    if (in_ >= 0) ::close(in_);
    ::close(out_.fd());
    ::close(err_.fd());
}

std::string SimProcess::readLine() { return lineOrEmpty(out_); }
std::string SimProcess::readRest() { return out_.rest(kGuard); }
std::string SimProcess::readErrorLine() { return lineOrEmpty(err_); }

void SimProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to the simulator");
}

std::string SimProcess::command(const std::string& line) {
    send(line);
    return readLine();
}

void SimProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

int SimProcess::stop(int signal) {
    // After a first stop the pid is -1, so a second call cannot signal an unrelated process that
    // got the same number.
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

PtyClient::PtyClient(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ >= 0) setLine(B9600);
}

PtyClient::~PtyClient() {
    if (fd_ >= 0) ::close(fd_);
}

termios PtyClient::attributes() const {
    termios tio{};
    ::tcgetattr(fd_, &tio);
    return tio;
}

void PtyClient::setAttributes(const termios& tio) { ::tcsetattr(fd_, TCSANOW, &tio); }

void PtyClient::setLine(speed_t speed) {
    termios tio = attributes();
    ::cfmakeraw(&tio);
    tio.c_cflag |= CREAD | CLOCAL;
    ::cfsetspeed(&tio, speed);
    setAttributes(tio);
}

std::optional<std::uint8_t> PtyClient::exchange(std::uint8_t byte, int waitMs) {
    if (::write(fd_, &byte, 1) != 1) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return std::nullopt;
    std::uint8_t echo = 0;
    if (::read(fd_, &echo, 1) != 1) return std::nullopt;
    return echo;
}

bool PtyClient::reset() {
    setLine(B9600);
    ::tcflush(fd_, TCIFLUSH);
    // A presence pulse changes the echo, for example to 0xE0; an unchanged 0xF0 or no echo at all
    // means false.
    const auto echo = exchange(0xF0);
    return echo && *echo != 0xF0;
}

std::uint8_t PtyClient::touch(std::uint8_t value) {
    setLine(B115200);
    ::tcflush(fd_, TCIFLUSH);
    std::uint8_t out = 0;
    for (int i = 0; i < 8; ++i) {
        const auto echo = exchange(((value >> i) & 1) ? 0xFF : 0x00);
        // A missing echo gives up on the byte and returns 0xFF, the same value as an idle bus.
        if (!echo) return 0xFF;
        if (*echo & 1) out |= static_cast<std::uint8_t>(1u << i);
    }
    return out;
}

std::vector<std::uint8_t> PtyClient::read(int count) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) out.push_back(touch(0xFF));
    return out;
}

}  // namespace thermo::testing
