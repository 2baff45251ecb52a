// Bus efficiency on real parts: ds18b20-sim with --wire-time (every echo
// comes only after the byte's time on the wire at the port's rate) on a
// pseudo-terminal, the QSerialPort layer and the steady clock. Each primitive
// is timed many times and reported as a ratio to its wire time; in the same
// run, digitemp and OWFS read the same simulator, for their time per
// temperature beside ours. Prints tables; asserts nothing.
//
//   bench_bus SIMULATOR [repetitions]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/identify.h"
#include "link/one_wire_link.h"
#include "link/qt_serial_port.h"
#include "link/tick_clock.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"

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

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_bus SIMULATOR [repetitions]\n");
        return 2;
    }
    const int n = argc > 2 ? std::max(5, std::atoi(argv[2])) : 200;

    QProcess sim;
    sim.setProgram(QString::fromLocal8Bit(argv[1]));
    sim.setArguments(
        {QStringLiteral("--wire-time"), QStringLiteral("--temp"), QStringLiteral("21.5")});
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_bus: the simulator did not start\n");
        return 1;
    }
    const std::string path = sim.readLine().trimmed().toStdString();

    double oursPerReadingMs = 0;
    {
        QtSerialPortLayer port([&](const std::string& name) -> std::optional<std::string> {
            if (name == "COM1") return path;
            return std::nullopt;
        });
        if (!port.OpenCOM("COM1")) {
            std::fprintf(stderr, "bench_bus: cannot open %s\n", path.c_str());
            return 1;
        }
        port.SetCOMTo(-1, 0, 0, 0, 0);
        SteadyTickClock ticks;
        ThermometerState state;
        OneWireLink link(port, ticks, state);
        WindowState window(state);

        const Stats reset = timeIt(n, nullptr, [&] { link.BusReset(); });
        const Stats touch = timeIt(n, nullptr, [&] { link.TouchByte(0xFF); });
        const Stats identify = timeIt(std::max(5, n / 10), nullptr, [&] {
            IdentifyDevice(link, window);
            window.PauseMeasuring();
        });
        const auto readingStep = [&] {
            link.TouchByte(0xCC);
            link.TouchByte(0xBE);
            for (int i = 0; i < 9; ++i) link.TouchByte(0xFF);
        };
        const Stats reading = timeIt(
            n / 2, [&] { link.BusReset(); }, readingStep);
        // Everything one reading costs on the bus: the cycle's two resets,
        // SKIP ROM and CONVERT T, and the reading step.
        const Stats cycle = timeIt(n / 2, nullptr, [&] {
            link.BusReset();
            link.TouchByte(0xCC);
            link.TouchByte(0x44);
            link.BusReset();
            readingStep();
        });
        oursPerReadingMs = cycle.median;
        port.CloseCOM();
        const Stats floor = rawBytes(path, n);

        std::printf(
            "\nBus primitives over ds18b20-sim --wire-time, real port layer (%d runs each)\n\n", n);
        std::printf("| %-44s | %8s | %8s | %8s | %8s | %6s |\n", "operation", "wire ms", "best ms",
                    "median", "p90", "ratio");
        std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(),
                    std::string(10, '-').c_str(), std::string(10, '-').c_str(),
                    std::string(10, '-').c_str(), std::string(10, '-').c_str(),
                    std::string(8, '-').c_str());
        row("BusReset", reset, kResetWireMs);
        row("TouchByte", touch, kByteWireMs);
        row("  floor: 8 raw write/poll/read, no port layer", floor, kByteWireMs);
        row("IdentifyDevice (3 resets, 17 bytes)", identify, 3 * kResetWireMs + 17 * kByteWireMs);
        row("reading step (SKIP ROM, READ SP, 9 B)", reading, 11 * kByteWireMs);
        row("bus work of one reading (2 resets, 13 B)", cycle, 2 * kResetWireMs + 13 * kByteWireMs);
        std::printf(
            "\nratio = median / wire time; target for the reading step: <= 1.25\n"
            "TouchByte against the floor (same terminal, same simulator): %.2f\n",
            touch.median / floor.median);
    }

    // The peers, on the same simulator and terminal, one after the other.
    std::printf(
        "\nTime per temperature read, same simulator (wall clock, including each\n"
        "program's own conversion wait; ours converts in the 600 ms between ticks)\n\n");
    std::printf("| %-44s | %10s | %8s |\n", "program", "s per read", "reads");
    std::printf("|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(12, '-').c_str(),
                std::string(10, '-').c_str());
    std::printf("| %-44s | %10.4f | %8s |\n", "ds18b20-thermometer bus work per reading",
                oursPerReadingMs / 1000, "-");
    std::printf("| %-44s | %10.4f | %8s |\n", "ds18b20-thermometer reading period (5 ticks)", 1.0,
                "-");

    QTemporaryDir dir;
    const std::string config = dir.filePath(QStringLiteral("digitemprc")).toStdString();
    if (std::system("command -v digitemp_DS9097 >/dev/null") == 0) {
        run("digitemp_DS9097 -q -i -s " + path + " -c " + config);
        const int reads = 5;
        std::string last;
        const double s = secondsOf([&] {
            for (int i = 0; i < reads; ++i) last = run("digitemp_DS9097 -q -a -c " + config);
        });
        std::printf("| %-44s | %10.4f | %8d |\n", "digitemp_DS9097 -a", s / reads, reads);
        if (last.find("21.5") == std::string::npos)
            std::printf("  (digitemp said: %s)\n", last.c_str());
    } else {
        std::printf("| %-44s | %10s | %8s |\n", "digitemp_DS9097 -a", "missing", "-");
    }

    if (std::system("command -v owserver >/dev/null && command -v owread >/dev/null") == 0) {
        const std::string server = "127.0.0.1:" + std::to_string(40000 + ::getpid() % 20000);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string passive = "--passive=" + path;
            ::execlp("owserver", "owserver", passive.c_str(), "-p", server.c_str(), "--foreground",
                     "--error_level=0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::string read = "owread -s " + server + " /uncached/28.A21C5B010000/temperature";
        std::string out;
        for (int tries = 0; tries < 200; ++tries) {  // until the server answers
            out = run(read);
            if (out.find("21.5") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const int reads = 5;
        const double s = secondsOf([&] {
            for (int i = 0; i < reads; ++i) out = run(read);
        });
        std::printf("| %-44s | %10.4f | %8d |\n", "owserver --passive + owread /uncached/...",
                    s / reads, reads);
        if (out.find("21.5") == std::string::npos)
            std::printf("  (owread said: %s)\n", out.c_str());
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    } else {
        std::printf("| %-44s | %10s | %8s |\n", "owserver + owread", "missing", "-");
    }

    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
