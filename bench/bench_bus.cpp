// Bus efficiency on real parts: ds18b20-sim with --wire-time (every echo
// comes only after the byte's time on the wire at the port's rate) on a
// pseudo-terminal, the QSerialPort layer and the steady clock. Each primitive
// is timed many times and reported as a ratio to its wire time; in the same
// run, digitemp and OWFS read the same simulator, for their time per
// temperature beside ours. Prints tables; asserts nothing.
//
//   bench_bus SIMULATOR [repetitions]
//   bench_bus SIMULATOR --steps N [latency ms]
//
// The second form only opens the port and runs N reading steps, each after
// its reset, for counting their system calls from outside:
//   strace -c bench_bus SIMULATOR --steps 100 2    (minus the same with 0)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/crc8.h"
#include "link/one_wire_link.h"
#include "link/qt_serial_port.h"
#include "link/tick_clock.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"
#include "tests/support/shell_command.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace thermo;

constexpr double kResetWireMs = 10.0 / 9600 * 1000;       // start, 8 data, stop
constexpr double kByteWireMs = 8 * 10.0 / 115200 * 1000;  // eight slots

struct Stats {
    double median = 0, p90 = 0, best = 0;
};

Stats timeIt(int n, const std::function<void()>& before, const std::function<void()>& body) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        if (before) before();
        const auto t0 = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.front()};
}

double secondsOf(const std::function<void()>& body) {
    const auto t0 = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void row(const char* what, const Stats& s, double wire) {
    std::printf("| %-44s | %8.3f | %8.3f | %8.3f | %8.3f | %6.2f |\n", what, wire, s.best, s.median,
                s.p90, s.median / wire);
}

// The floor any program reaches on this terminal: raw 115200 8N1, one byte
// written, poll, one echo read, eight times; no line setting, no purge.
Stats rawBytes(const std::string& path, int n) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::tcflush(fd, TCIOFLUSH);
    const Stats stats = timeIt(n, nullptr, [&] {
        for (int slot = 0; slot < 8; ++slot) {
            const unsigned char out = 0xFF;
            if (::write(fd, &out, 1) != 1) return;
            unsigned char in = 0;
            pollfd entry{fd, POLLIN, 0};
            while (::read(fd, &in, 1) != 1)
                if (::poll(&entry, 1, 50) <= 0) return;
        }
    });
    ::close(fd);
    return stats;
}

double cpuMs(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// User + system time of a process so far, from /proc.
double processCpuMs(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buffer[1024] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const char* after = std::strrchr(buffer, ')');
    if (!after || got == 0) return 0;
    unsigned long utime = 0, stime = 0;
    // Fields 14 and 15, counted from the state after the name.
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                    &stime) != 2)
        return 0;
    return (utime + stime) * 1000.0 / ::sysconf(_SC_CLK_TCK);
}

class Simulator {
  public:
    Simulator(const char* program, bool wireTime) {
        process_.setProgram(QString::fromLocal8Bit(program));
        QStringList arguments = {QStringLiteral("--temp"), QStringLiteral("21.5")};
        if (wireTime) arguments << QStringLiteral("--wire-time");
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (process_.waitForStarted(10000) && process_.waitForReadyRead(10000))
            path_ = process_.readLine().trimmed().toStdString();
    }
    ~Simulator() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    const std::string& path() const { return path_; }
    void setLatency(int ms) {
        process_.write(QByteArray("latency-ms ") + QByteArray::number(ms) + "\n");
        while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
        }
        process_.readLine();
    }

  private:
    QProcess process_;
    std::string path_;
};

struct Bus {
    QtSerialPortLayer port;
    SteadyTickClock ticks;
    ThermometerState state;
    OneWireLink link{port, ticks, state};
    WindowState window{state};

    explicit Bus(const std::string& path)
        : port([path](const std::string& name) -> std::optional<std::string> {
              if (name == "COM1") return path;
              return std::nullopt;
          }) {}
    bool open() {
        if (!port.OpenCOM("COM1")) return false;
        port.SetCOMTo(-1, 0, 0, 0, 0);
        return true;
    }
    // SKIP ROM, READ SCRATCHPAD and the nine bytes: what a reading tick does.
    bool readingStep() {
        link.TouchByte(0xCC);
        link.TouchByte(0xBE);
        std::uint8_t pad[9];
        for (std::uint8_t& b : pad) b = link.TouchByte(0xFF);
        return crc8(pad) == 0 && pad[4] == 0x7F;  // intact, 12-bit configuration
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_bus SIMULATOR [repetitions | --steps N [latency]]\n");
        return 2;
    }
    const bool counting = argc > 3 && std::string(argv[2]) == "--steps";
    // Counting runs without --wire-time: a USB adapter hands a burst's echoes
    // over in one packet, where the simulator's wire time trickles them in.
    Simulator sim(argv[1], !counting);
    if (sim.path().empty()) {
        std::fprintf(stderr, "bench_bus: the simulator did not start\n");
        return 1;
    }

    if (counting) {
        if (argc > 4) sim.setLatency(std::atoi(argv[4]));
        Bus bus(sim.path());
        if (!bus.open()) return 1;
        int good = 0;
        const int steps = std::atoi(argv[3]);
        for (int i = 0; i < steps; ++i) good += bus.link.BusReset() && bus.readingStep();
        std::fprintf(stderr, "%d of %d reading steps read an intact scratchpad\n", good, steps);
        return 0;
    }
    const int n = argc > 2 ? std::max(10, std::atoi(argv[2])) : 200;

    double oursPerReadingMs = 0;
    double oursCpuPerReadingMs = 0;
    {
        Bus bus(sim.path());
        if (!bus.open()) {
            std::fprintf(stderr, "bench_bus: cannot open %s\n", sim.path().c_str());
            return 1;
        }
        std::printf(
            "\nBus primitives over ds18b20-sim --wire-time --latency-ms L, real port layer\n"
            "(%d runs each; floor = wire time of the slots + one latency per burst)\n\n",
            n);
        std::printf("| %5s | %-40s | %8s | %8s | %8s | %8s | %6s | %7s |\n", "L ms", "operation",
                    "floor ms", "best ms", "median", "p90", "ratio", "good");
        std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(7, '-').c_str(),
                    std::string(42, '-').c_str(), std::string(10, '-').c_str(),
                    std::string(10, '-').c_str(), std::string(10, '-').c_str(),
                    std::string(10, '-').c_str(), std::string(8, '-').c_str(),
                    std::string(9, '-').c_str());
        const auto line = [](int latency, const char* what, const Stats& st, double floor, int good,
                             int of) {
            std::printf("| %5d | %-40s | %8.3f | %8.3f | %8.3f | %8.3f | %6.2f | %3d/%-3d |\n",
                        latency, what, floor, st.best, st.median, st.p90, st.median / floor, good,
                        of);
        };
        for (const int latency : {0, 2, 8, 16, 32}) {
            sim.setLatency(latency);
            const int runs = latency >= 8 ? std::max(10, n / 4) : n;
            int good = 0;
            const Stats reset = timeIt(runs, nullptr, [&] { good += bus.link.BusReset(); });
            line(latency, "BusReset", reset, kResetWireMs + latency, good, runs);
            good = 0;
            const Stats touch =
                timeIt(runs, nullptr, [&] { good += bus.link.TouchByte(0xFF) != 0; });
            line(latency, "TouchByte", touch, kByteWireMs + latency, good, runs);
            good = 0;
            const double cpu0 = cpuMs(RUSAGE_SELF);
            const Stats step = timeIt(
                runs, [&] { bus.link.BusReset(); }, [&] { good += bus.readingStep(); });
            const double cpuPerStep = (cpuMs(RUSAGE_SELF) - cpu0) / runs;
            line(latency, "reading step (SKIP ROM, READ SP, 9 bytes)", step,
                 11 * (kByteWireMs + latency), good, runs);
            good = 0;
            const double cpu1 = cpuMs(RUSAGE_SELF);
            const Stats cycle = timeIt(runs, nullptr, [&] {
                bus.link.BusReset();
                bus.link.TouchByte(0xCC);
                bus.link.TouchByte(0x44);
                bus.link.BusReset();
                good += bus.readingStep();
            });
            const double cpuPerCycle = (cpuMs(RUSAGE_SELF) - cpu1) / runs;
            line(latency, "all bus work of a reading (2 resets, 13 B)", cycle,
                 2 * (kResetWireMs + latency) + 13 * (kByteWireMs + latency), good, runs);
            std::printf("| %5d | %-40s | %8s | %8.3f | %8.3f | %8s | %6s | %7s |\n", latency,
                        "  CPU ms: reading step, all bus work", "", cpuPerStep, cpuPerCycle, "", "",
                        "");
            if (latency == 0) {
                oursPerReadingMs = cycle.median;
                oursCpuPerReadingMs = cpuPerCycle;
            }
        }
        sim.setLatency(0);
        bus.port.CloseCOM();
        const Stats floor = rawBytes(sim.path(), n);
        row("8 raw write/poll/read, one slot at a time", floor, kByteWireMs);
        std::printf(
            "\n(physical limit: %.3f ms per reset byte at 9600 baud, %.1f us per slot at\n"
            "115200 baud, so the reading step's 88 slots take %.2f ms)\n",
            kResetWireMs, kByteWireMs / 8 * 1000, 11 * kByteWireMs);
    }

    // The peers, on the same simulator and terminal, one after the other.
    std::printf(
        "\nPer temperature read on the same simulator (L = 0). Wall time is each program's\n"
        "whole read; the peers' includes their own conversion wait, ours is the bus work\n"
        "only (the sensor converts in the 600 ms between ticks), so those differ in kind.\n"
        "CPU: ours is the bus work alone; digitemp's a whole run with start-up; owserver's\n"
        "the server's and the client's together.\n\n");
    std::printf("| %-44s | %10s | %10s | %6s |\n", "program", "wall s", "CPU ms", "reads");
    std::printf("|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(8, '-').c_str());
    std::printf("| %-44s | %10.4f | %10.3f | %6s |\n", "ds18b20-thermometer, bus work of a reading",
                oursPerReadingMs / 1000, oursCpuPerReadingMs, "-");

    QTemporaryDir dir;
    const std::string config = dir.filePath(QStringLiteral("digitemprc")).toStdString();
    if (std::system("command -v digitemp_DS9097 >/dev/null") == 0) {
        testing::runShellCommand("digitemp_DS9097 -q -i -s " + sim.path() + " -c " + config);
        const int reads = 5;
        std::string last;
        const double cpu0 = cpuMs(RUSAGE_CHILDREN);
        const double s = secondsOf([&] {
            for (int i = 0; i < reads; ++i)
                last = testing::runShellCommand("digitemp_DS9097 -q -a -c " + config);
        });
        const double cpu = (cpuMs(RUSAGE_CHILDREN) - cpu0) / reads;
        std::printf("| %-44s | %10.4f | %10.3f | %6d |\n", "digitemp_DS9097 -a (per run)",
                    s / reads, cpu, reads);
        if (last.find("21.5") == std::string::npos)
            std::printf("  (digitemp said: %s)\n", last.c_str());
    } else {
        std::printf("| %-44s | %10s | %10s | %6s |\n", "digitemp_DS9097 -a", "missing", "-", "-");
    }

    if (std::system("command -v owserver >/dev/null && command -v owread >/dev/null") == 0) {
        const std::string server = "127.0.0.1:" + std::to_string(40000 + ::getpid() % 20000);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string passive = "--passive=" + sim.path();
            ::execlp("owserver", "owserver", passive.c_str(), "-p", server.c_str(), "--foreground",
                     "--error_level=0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::string read = "owread -s " + server + " /uncached/28.A21C5B010000/temperature";
        std::string out;
        for (int tries = 0; tries < 200; ++tries) {  // until the server answers
            out = testing::runShellCommand(read);
            if (out.find("21.5") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const int reads = 5;
        const double server0 = processCpuMs(pid), client0 = cpuMs(RUSAGE_CHILDREN);
        const double s = secondsOf([&] {
            for (int i = 0; i < reads; ++i) out = testing::runShellCommand(read);
        });
        const double cpu = (processCpuMs(pid) - server0 + cpuMs(RUSAGE_CHILDREN) - client0) / reads;
        std::printf("| %-44s | %10.4f | %10.3f | %6d |\n",
                    "owserver --passive + owread /uncached/...", s / reads, cpu, reads);
        if (out.find("21.5") == std::string::npos)
            std::printf("  (owread said: %s)\n", out.c_str());
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    } else {
        std::printf("| %-44s | %10s | %10s | %6s |\n", "owserver + owread", "missing", "-", "-");
    }
    return 0;
}
