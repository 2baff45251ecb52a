// Bus efficiency on real parts: ds18b20-sim on a pseudo-terminal, the
// QSerialPort layer and the steady clock, beside digitemp and OWFS reading
// the same simulator. Prints tables; asserts nothing.
//
//   bench_bus SIMULATOR [seconds per CPU case, default 60]
//   bench_bus --port PATH --readings N steps|bursts
//
// The second form only opens PATH and takes N readings in the given shape,
// for counting their system calls from outside (the first form does that
// itself with strace when it is installed: the run with N readings minus the
// run with none).
//
// Shapes of a reading's bus work: "bursts" is what the measurement cycle
// sends (reset; SKIP ROM + CONVERT T; reset; SKIP ROM + READ SCRATCHPAD + the
// nine bytes: 4 round trips, besides the one read slot that asks whether the
// conversion is done); "steps" a command byte a burst (7 round trips), for
// comparison. Peers are started directly (no shell) and their CPU
// is what wait4() reports for them.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "link/crc8.h"
#include "link/identify.h"
#include "link/one_wire_link.h"
#include "link/qt_serial_port.h"
#include "link/tick_clock.h"
#include "state/thermometer_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace thermo;
using namespace thermo::bench;

// Wire time of one frame at the reset rate and at the slot rate, in ms.
constexpr double kResetWireMs = 10.0 / 9600 * 1000;
constexpr double kByteWireMs = 8 * 10.0 / 115200 * 1000;  // eight slots
// A reading's bus work: two resets and 13 bytes (2 + 11).
constexpr double kReadingWireMs = 2 * kResetWireMs + 13 * kByteWireMs;
// An identification's: three resets, READ ROM and 8, SKIP ROM and RECALL
// E2, SKIP ROM, READ SCRATCHPAD and 4.
constexpr double kIdentifyWireMs = 3 * kResetWireMs + 17 * kByteWireMs;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Bus {
    QtSerialPortLayer port;
    SteadyTickClock ticks;
    ThermometerState state;
    OneWireLink link{port, ticks};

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

    // SKIP ROM, READ SCRATCHPAD and the nine bytes; with `burst` all in
    // one, otherwise the two commands a burst each and the nine in one.
    bool readStep(bool burst) {
        std::array<std::uint8_t, 11> read{};
        read.fill(0xFF);
        read[0] = 0xCC;
        read[1] = 0xBE;
        if (burst) {
            link.touchBytes(read);
        } else {
            read[0] = link.TouchByte(0xCC);
            read[1] = link.TouchByte(0xBE);
            link.readBytes(std::span<std::uint8_t>(read).subspan(2));
        }
        const std::span<const std::uint8_t> pad = std::span<const std::uint8_t>(read).subspan(2);
        return crc8(pad) == 0 && pad[4] == 0x7F;  // intact, 12-bit configuration
    }
    bool convertStep(bool burst) {
        if (burst) {
            std::array<std::uint8_t, 2> convert = {0xCC, 0x44};
            link.touchBytes(convert);
            return convert[1] == 0x44;
        }
        link.TouchByte(0xCC);
        return link.TouchByte(0x44) == 0x44;
    }
    // The whole bus work of a reading, the conversion wait left out.
    bool reading(bool burst) {
        bool ok = link.BusReset();
        ok = convertStep(burst) && ok;
        ok = link.BusReset() && ok;
        return readStep(burst) && ok;
    }
};

struct Stats {
    double median = 0, p90 = 0, best = 0;
};

Stats timeIt(int n, const std::function<bool()>& body, int& good,
             const std::function<void()>& before = {}) {
    std::vector<double> ms;
    good = 0;
    for (int i = 0; i < n; ++i) {
        if (before) before();
        const auto t0 = Clock::now();
        good += body();
        ms.push_back(msSince(t0));
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.front()};
}

// The measurement cycle's rhythm: a tick every 200 ms, or at once when the
// last one overran; reset, conversion, wait, reset, read. Seconds between
// readings, over `count` of them after a first one.
double secondsPerReading(Bus& bus, bool burst, int count) {
    auto next = Clock::now();
    std::optional<Clock::time_point> first;
    int readings = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (readings <= count && Clock::now() < deadline) {
        bool ok = true;
        for (int phase = 1; phase <= 5; ++phase) {
            std::this_thread::sleep_until(next);
            const auto began = Clock::now();
            if (phase == 1) ok = bus.link.BusReset();
            if (phase == 2 && ok) bus.convertStep(burst);
            if (phase == 4 && ok) ok = bus.link.BusReset();
            if (phase == 5 && ok) ok = bus.readStep(burst);
            next = std::max(began + std::chrono::milliseconds(200), Clock::now());
            if (!ok) break;
        }
        if (!ok) continue;
        if (!first) first = Clock::now();
        ++readings;
    }
    if (!first || readings < 2) return 0;
    return std::chrono::duration<double>(Clock::now() - *first).count() / (readings - 1);
}

// System calls strace counts for a child reading `readings` times.
std::optional<long> countCalls(const char* self, const std::string& port, int readings,
                               const char* shape) {
    QTemporaryDir dir;
    const std::string out = dir.filePath(QStringLiteral("calls")).toStdString();
    const Run run = runDirect({"strace", "-f", "-c", "-o", out, self, "--port", port, "--readings",
                               std::to_string(readings), shape});
    if (run.status != 0) return std::nullopt;
    FILE* f = std::fopen(out.c_str(), "r");
    if (!f) return std::nullopt;
    char line[256];
    std::optional<long> total;
    while (std::fgets(line, sizeof line, f)) {
        if (!std::strstr(line, "total")) continue;
        double pct = 0, seconds = 0;
        long usecs = 0, calls = 0;
        if (std::sscanf(line, "%lf %lf %ld %ld", &pct, &seconds, &usecs, &calls) == 4)
            total = calls;
        else if (std::sscanf(line, "%lf %lf %ld", &pct, &seconds, &calls) == 3)
            total = calls;
    }
    std::fclose(f);
    return total;
}

void rule(const std::vector<int>& widths) {
    for (const int w : widths)
        std::printf("|%s", std::string(static_cast<std::size_t>(w), '-').c_str());
    std::printf("|\n");
}

// `readings` readings, or as many as `seconds` take when it is given; the
// count and the intact ones on standard output.
int readingsOnly(const std::string& path, int readings, bool burst, double seconds) {
    Bus bus(path);
    if (!bus.open()) return 1;
    int good = 0, done = 0;
    const auto t0 = Clock::now();
    while (seconds > 0 ? msSince(t0) < seconds * 1000 : done < readings) {
        good += bus.reading(burst);
        ++done;
    }
    std::printf("%d %d\n", done, good);
    return 0;
}

struct Readings {
    double cpuMs = 0;  // per reading, the process's start-up taken off
    double wallMs = 0;
    int good = 0;
};

// A process of our own reading for `seconds`, timed like the peers.
Readings cpuPerReading(const char* self, const std::string& port, const char* shape,
                       double seconds) {
    Readings r;
    const Run idle = runDirect({self, "--port", port, "--readings", "0", shape});
    const auto t0 = Clock::now();
    const Run run = runDirect(
        {self, "--port", port, "--readings", "0", shape, "--seconds", std::to_string(seconds)});
    int done = 0;
    if (std::sscanf(run.out.c_str(), "%d %d", &done, &r.good) != 2 || done == 0) return r;
    r.cpuMs = (run.cpuMs - idle.cpuMs) / done;
    r.wallMs = msSince(t0) / done;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 6 && std::string(argv[1]) == "--port")
        return readingsOnly(argv[2], std::atoi(argv[4]), std::string(argv[5]) == "bursts",
                            argc >= 8 ? std::atof(argv[7]) : 0.0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_bus SIMULATOR [seconds]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::max(10.0, std::atof(argv[2])) : 60.0;
    Simulator sim(argv[1]);
    if (sim.path().empty()) {
        std::fprintf(stderr, "bench_bus: the simulator did not start\n");
        return 1;
    }
    Bus bus(sim.path());
    if (!bus.open()) {
        std::fprintf(stderr, "bench_bus: cannot open %s\n", sim.path().c_str());
        return 1;
    }

    // 1. Bus time against its floor, echoes at the wire's own pace.
    sim.setWireTime(true);
    std::printf(
        "\nBus time over ds18b20-sim --wire-time --latency-ms L, real port layer (floor: the\n"
        "wire time plus one latency per burst; a reading's floor counts 4 bursts)\n\n");
    std::printf("| %4s | %-44s | %8s | %8s | %8s | %8s | %6s | %7s |\n", "L ms", "operation",
                "floor ms", "best ms", "median", "p90", "ratio", "good");
    rule({6, 46, 10, 10, 10, 10, 8, 9});
    for (const int latency : {0, 2, 16, 32}) {
        sim.setLatency(latency);
        for (int i = 0; i < 4; ++i) bus.link.BusReset();  // the link measures the latency
        const int runs = latency >= 16 ? 25 : 100;
        const auto line = [&](const char* what, const Stats& s, double floor, int good) {
            std::printf("| %4d | %-44s | %8.3f | %8.3f | %8.3f | %8.3f | %6.2f | %3d/%-3d |\n",
                        latency, what, floor, s.best, s.median, s.p90, s.median / floor, good,
                        runs);
        };
        int good = 0;
        Stats s = timeIt(
            runs, [&] { return IdentifyDevice(bus.link).romCrcOk; }, good);
        line("identification (3 resets, 3 bursts)", s, kIdentifyWireMs + 6 * latency, good);
        s = timeIt(
            runs, [&] { return bus.reading(true); }, good);
        line("reading, each step one burst (4 round trips)", s, kReadingWireMs + 4 * latency, good);
        s = timeIt(
            runs, [&] { return bus.reading(false); }, good);
        line("reading a command byte a burst (7 round trips)", s, kReadingWireMs + 4 * latency,
             good);
        s = timeIt(
            runs,
            [&] {
                std::array<std::uint8_t, 9> pad{};
                pad.fill(0xFF);
                bus.link.touchBytes(pad);
                return crc8(pad) == 0;
            },
            good,
            [&] {
                bus.link.BusReset();
                std::array<std::uint8_t, 2> command = {0xCC, 0xBE};
                bus.link.touchBytes(command);
            });
        line("nine bytes in one touchBytes", s, 9 * kByteWireMs + latency, good);
    }

    // 2. The cycle's rhythm at slow links.
    std::printf(
        "\nReadings in the cycle's rhythm (a tick every 200 ms, five ticks a reading, the next\n"
        "tick at once after one that overran), ds18b20-sim --latency-ms L\n\n");
    std::printf("| %5s | %-12s | %-21s | %-21s |\n", "L ms", "link follows", "s/reading, 7 bursts",
                "s/reading, 4 bursts");
    rule({7, 14, 23, 23});
    sim.setWireTime(false);
    for (const int latency : {0, 16, 32, 40, 50, 80, 100, 200, 400, 800}) {
        sim.setLatency(latency);
        // What a running program meets: its resets find the link's latency.
        secondsPerReading(bus, true, 1);
        const int count = latency <= 80 ? 4 : 2;
        const double steps = secondsPerReading(bus, false, count);
        const double bursts = secondsPerReading(bus, true, count);
        std::printf("| %5d | %9u ms | %21.2f | %21.2f |\n", latency, bus.link.echoLatencyMs(),
                    steps, bursts);
    }
    sim.setLatency(0);

    // 3. System calls per reading.
    std::printf(
        "\nSystem calls per reading (strace -f -c of a process taking 200 readings, minus\n"
        "one taking none; ds18b20-sim without latency)\n\n");
    std::printf("| %-44s | %10s |\n", "shape", "calls");
    rule({46, 12});
    if (installed("strace")) {
        bus.port.CloseCOM();
        for (const char* shape : {"steps", "bursts"}) {
            const std::optional<long> none = countCalls(argv[0], sim.path(), 0, shape);
            const std::optional<long> some = countCalls(argv[0], sim.path(), 200, shape);
            if (none && some)
                std::printf("| %-44s | %10.1f |\n",
                            std::string(shape) == "steps" ? "a command byte a burst (7 round trips)"
                                                          : "each step one burst (4 round trips)",
                            (*some - *none) / 200.0);
        }
        if (!bus.open()) return 1;
    } else {
        std::printf("| %-44s | %10s |\n", "strace", "missing");
    }

    // 4. CPU per reading beside the peers, on the same simulator.
    std::printf(
        "\nCPU per temperature on the same simulator (L = 0), each from wait4() of processes\n"
        "started directly: ours is a process taking readings back to back for %.0f s (its\n"
        "start-up taken off), digitemp's a whole run with its start-up, owserver's the\n"
        "server's and owread's together over %.0f s of runs\n\n",
        seconds / 3, seconds);
    std::printf("| %-52s | %10s | %10s | %8s |\n", "program", "CPU ms", "wall ms", "reads");
    rule({54, 12, 12, 10});
    double oursOneByOne = 0;
    bus.port.CloseCOM();
    for (const bool oneByOne : {false, true}) {
        sim.setWireTime(oneByOne);
        for (const char* shape : {"steps", "bursts"}) {
            const Readings r = cpuPerReading(argv[0], sim.path(), shape, seconds / 3);
            if (oneByOne && std::string(shape) == "bursts") oursOneByOne = r.cpuMs;
            std::printf("| %-52s | %10.3f | %10.3f | %8d |\n",
                        (std::string("ds18b20-thermometer's link, ") +
                         (std::string(shape) == "bursts" ? "4 bursts" : "7 bursts") +
                         (oneByOne ? ", echoes one by one" : ", echoes per burst"))
                            .c_str(),
                        r.cpuMs, r.wallMs, r.good);
        }
    }
    sim.setWireTime(false);

    double digitempCpu = 0;
    QTemporaryDir dir;
    const std::string config = dir.filePath(QStringLiteral("digitemprc")).toStdString();
    if (installed("digitemp_DS9097")) {
        runDirect({"digitemp_DS9097", "-q", "-i", "-s", sim.path(), "-c", config});
        double cpu = 0;
        int reads = 0, good = 0;
        const auto t0 = Clock::now();
        while (msSince(t0) < seconds * 1000) {
            const Run run = runDirect({"digitemp_DS9097", "-q", "-a", "-c", config});
            cpu += run.cpuMs;
            good += run.out.find("21.5") != std::string::npos;
            ++reads;
        }
        digitempCpu = cpu / reads;
        std::printf("| %-52s | %10.3f | %10.3f | %8d |\n", "digitemp_DS9097 -a (per run)",
                    digitempCpu, msSince(t0) / reads, good);
    } else {
        std::printf("| %-52s | %10s | %10s | %8s |\n", "digitemp_DS9097", "missing", "-", "-");
    }

    if (installed("owserver") && installed("owread")) {
        const std::string server = "127.0.0.1:" + std::to_string(40000 + ::getpid() % 20000);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string passive = "--passive=" + sim.path();
            ::execlp("owserver", "owserver", passive.c_str(), "-p", server.c_str(), "--foreground",
                     "--error_level=0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::vector<std::string> read = {"owread", "-s", server,
                                               "/uncached/28.A21C5B010000/temperature"};
        for (int tries = 0; tries < 200; ++tries) {  // until the server answers
            if (runDirect(read).out.find("21.5") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        double clients = 0;
        int reads = 0, good = 0;
        const auto t0 = Clock::now();
        while (msSince(t0) < seconds * 1000) {
            const Run run = runDirect(read);
            clients += run.cpuMs;
            good += run.out.find("21.5") != std::string::npos;
            ++reads;
        }
        const double wall = msSince(t0) / reads;
        ::kill(pid, SIGTERM);
        rusage usage{};
        int status = 0;
        ::wait4(pid, &status, 0, &usage);
        std::printf("| %-52s | %10.3f | %10.3f | %8d |\n",
                    "owserver --passive + owread /uncached/... (per read)",
                    (cpuMs(usage) + clients) / reads, wall, good);
        std::printf("| %-52s | %10.3f | %10s | %8s |\n", "  of which owread alone", clients / reads,
                    "", "");
    } else {
        std::printf("| %-52s | %10s | %10s | %8s |\n", "owserver + owread", "missing", "-", "-");
    }
    if (digitempCpu > 0)
        std::printf(
            "\nOurs in 4 bursts, as the cycle sends a reading, with echoes one by one: %.2f of "
            "digitemp's CPU per run\n",
            oursOneByOne / digitempCpu);
    return 0;
}
