// The measurement cycle with 1, 2, 4 and 8 sensors on one bus, on real
// parts: ds18b20-sim --sensors N --wire-time on a pseudo-terminal, the
// QSerialPort layer, the steady clock, and the cycle itself ticked in the
// timer's rhythm (a tick every 200 ms; one that comes while the last one's
// bus work still runs waits for it, further ones are dropped). Each case
// runs at an echo latency of 0, 8 and 16 ms. Prints one table; asserts
// nothing.
//
//   bench_sensors SIMULATOR [seconds per case, default 10]
//
// Per cycle: the bus time (every tick's bus work and what the tick's end
// does with it, summed over the cycle, each tick timed alone with the jobs
// run inline; medians of ten cycles), the reading step's share of it; then, with the jobs on the
// bus worker's thread and the program's 200 ms timer in an event loop as
// the program runs them, the seconds from one reading to the next and the
// CPU this process spent on both threads (the cycle, the link and the port
// layer; the simulator's own is left out). The shown column is the share of
// sensor reads that were shown; the last columns the time of one search of
// the bus and of the look that the cycle makes every five minutes in a
// phase 1 (the check that the bus holds the sensors it held, which brings
// a search only when it does not).
// Beside it digitemp reading the same simulator's sensors once each (-a),
// at 0 ms: its CPU and wall time per run, start-up included.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "link/bus_worker.h"
#include "link/identify.h"
#include "link/one_wire_link.h"
#include "link/qt_serial_port.h"
#include "link/rom_search.h"
#include "link/tick_clock.h"
#include "measure/measurement_cycle.h"
#include "measure/measurement_timer.h"
#include "measure/wall_clock.h"
#include "measure/weather_file.h"
#include "state/message_boxes.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace thermo;
using namespace thermo::bench;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double selfCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpuMs(usage);
}

class NoBoxes final : public MessageBoxes {
  public:
    void showError(const QString&, const QString&, const QString&) override {}
    void setWaitCursor(bool) override {}
};

struct Figures {
    double busMs = 0;      // per cycle, median
    double readingMs = 0;  // the reading step's, median
    double secondsPerCycle = 0;
    double cpuMs = 0;  // per cycle
    double shown = 0;  // share of sensor reads shown
    int cycles = 0;
};

// The sensors on the bus: one by READ ROM, several by the search.
std::vector<RomCode> discoverSensors(OneWireLink& link) {
    const Identification id = IdentifyDevice(link);
    if (id.presence && id.romCrcOk) return {id.rom};
    return SearchRom(link).sensors;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The cycle and what it needs, told of the sensors as identification
// would tell it (which starts measuring).
struct Rig {
    WindowState window;
    LocalWallClock wall;
    WeatherFile weatherFile{window, wall};
    NoBoxes boxes;
    MeasurementCycle cycle;
    RomCode chosen;
    int reads = 0;  // reading steps of the chosen sensor
    int shown = 0;  // every sensor's readings shown

    Rig(OneWireLink& link, ThermometerState& state, const std::vector<RomCode>& sensors)
        : window(state), cycle(window, state, link, weatherFile, boxes), chosen(sensors.front()) {
        QObject::connect(&cycle, &MeasurementCycle::sensorReadingAccepted,
                         [this](const ShownReading& r) {
                             ++shown;
                             reads += r.sensor == chosen;
                         });
        QObject::connect(&cycle, &MeasurementCycle::sensorReadingMissed,
                         [this](const RomCode& rom) { reads += rom == chosen; });
        window.setSensors(sensors, sensors.size() > 1);
        window.setIdentification(chosen, RomVerdict::CrcOk);
    }
};

// The bus time of each tick: the cycle's jobs inline, each tick timed on
// its own, ticked every 200 ms (one that overran is followed at once).
void busTimes(OneWireLink& link, ThermometerState& state, const std::vector<RomCode>& sensors,
              int cycles, Figures& f) {
    Rig rig(link, state, sensors);
    std::vector<double> busPerCycle, readingSteps;
    double bus = 0;
    // The first cycle writes every sensor's marker: not what a cycle costs.
    bool counting = false;
    const auto period = std::chrono::milliseconds(200);
    auto next = Clock::now();
    const auto end = next + std::chrono::seconds(60);
    while (static_cast<int>(busPerCycle.size()) < cycles && Clock::now() < end) {
        next += period;
        std::this_thread::sleep_until(next);
        const bool readingStep = rig.cycle.CyclePhase() == 4;
        const auto began = Clock::now();
        rig.cycle.Timer1Timer();
        const auto ended = Clock::now();
        const double ms = msBetween(began, ended);
        bus += ms;
        next = std::max(next, ended - period);
        if (!readingStep) continue;
        if (counting) {
            readingSteps.push_back(ms);
            busPerCycle.push_back(bus);
        }
        counting = true;
        bus = 0;
    }
    f.busMs = median(busPerCycle);
    f.readingMs = median(readingSteps);
}

// The cycle as the program runs it: its jobs on the bus worker's thread,
// ticked by the program's 200 ms timer in an event loop. Seconds and the
// process's CPU (both threads) per cycle, and the share of reads shown.
void rhythm(QtSerialPortLayer& port, OneWireLink& link, ThermometerState& state,
            const std::vector<RomCode>& sensors, double seconds, Figures& f) {
    BusWorker worker(BusWorker::Mode::Threaded, &port);
    worker.start();
    {
        Rig rig(link, state, sensors);
        rig.cycle.runBusOn(worker);
        MeasurementTimer timer(rig.window, rig.cycle);
        // The first cycle writes every sensor's marker: counted from the
        // second.
        QEventLoop loop;
        QObject::connect(&rig.cycle, &MeasurementCycle::sensorReadingAccepted, &loop,
                         [&loop](const ShownReading&) { loop.quit(); });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const int readsAtStart = rig.reads;
        const int shownAtStart = rig.shown;
        const double cpuAtStart = selfCpuMs();
        const auto t0 = Clock::now();
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        const int cycles = rig.reads - readsAtStart;
        f.cycles = cycles;
        if (cycles > 0) {
            f.cpuMs = (selfCpuMs() - cpuAtStart) / cycles;
            f.secondsPerCycle = msBetween(t0, Clock::now()) / 1000.0 / cycles;
            f.shown = static_cast<double>(rig.shown - shownAtStart) /
                      (static_cast<double>(cycles) * static_cast<double>(sensors.size()));
        }
        rig.window.setTimer1Enabled(false);
    }
    worker.shutDown();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_sensors SIMULATOR [seconds per case]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::max(5.0, std::atof(argv[2])) : 10.0;
    std::printf(
        "\nThe cycle with N sensors over ds18b20-sim --sensors N --wire-time --latency-ms L,\n"
        "real port layer, ticked every 200 ms (bus time and CPU per cycle, medians of %.0f s)\n\n",
        seconds);
    std::printf(
        "| sensors | L | bus time per cycle | reading step | s per cycle | CPU per cycle | "
        "CPU per sensor | shown | a search | a look "
        "|\n|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<std::string> digitemp;
    for (const int n : {1, 2, 4, 8}) {
        QStringList simArguments{QStringLiteral("--wire-time")};
        if (n > 1) simArguments << QStringLiteral("--sensors") << QString::number(n);
        Simulator sim(argv[1], simArguments);
        if (sim.path().empty()) {
            std::fprintf(stderr, "bench_sensors: the simulator did not start\n");
            return 1;
        }
        QtSerialPortLayer port([path = sim.path()](const std::string& name) {
            return name == "COM1" ? std::optional<std::string>(path) : std::nullopt;
        });
        SteadyTickClock ticks;
        ThermometerState state;
        OneWireLink link{port, ticks};
        if (!port.OpenCOM("COM1")) {
            std::fprintf(stderr, "bench_sensors: cannot open %s\n", sim.path().c_str());
            return 1;
        }
        port.SetCOMTo(-1, 0, 0, 0, 0);
        state.CurrentPort = 1;
        const std::vector<RomCode> sensors = discoverSensors(link);
        if (static_cast<int>(sensors.size()) != n) {
            std::fprintf(stderr, "bench_sensors: found %zu of %d sensors\n", sensors.size(), n);
            return 1;
        }
        for (const int latency : {0, 8, 16}) {
            sim.command("latency-ms " + std::to_string(latency));
            for (int i = 0; i < 4; ++i) link.BusReset();  // the link learns the latency
            Figures f;
            const auto searchFrom = Clock::now();
            const bool searched = SearchRom(link).sensors.size() == sensors.size();
            const double searchMs = msBetween(searchFrom, Clock::now());
            const auto lookFrom = Clock::now();
            const bool held = BusHoldsExactly(link, sensors);
            const double lookMs = msBetween(lookFrom, Clock::now());
            busTimes(link, state, sensors, 10, f);
            rhythm(port, link, state, sensors, seconds, f);
            std::printf(
                "| %d | %d ms | %.1f ms | %.1f ms | %.2f | %.3f ms | %.3f ms | %.0f %% | %.0f ms%s "
                "| %.0f ms%s |\n",
                n, latency, f.busMs, f.readingMs, f.secondsPerCycle, f.cpuMs, f.cpuMs / n,
                f.shown * 100, searchMs, searched ? "" : " (missed some)", lookMs,
                held ? "" : " (failed)");
            std::fflush(stdout);
        }
        port.CloseCOM();
        if (installed("digitemp_DS9097")) {
            sim.command("latency-ms 0");
            QTemporaryDir dir;
            const std::string config = dir.filePath(QStringLiteral("digitemprc")).toStdString();
            runDirect({"digitemp_DS9097", "-q", "-i", "-s", sim.path(), "-c", config});
            double cpu = 0, wall = 0;
            int runs = 0, good = 0;
            const auto t0 = Clock::now();
            while (msBetween(t0, Clock::now()) < seconds * 1000) {
                const Run run = runDirect({"digitemp_DS9097", "-q", "-a", "-c", config});
                cpu += run.cpuMs;
                int lines = 0;
                for (std::size_t at = run.out.find(" C: "); at != std::string::npos;
                     at = run.out.find(" C: ", at + 1))
                    ++lines;
                good += lines == n;
                ++runs;
            }
            wall = msBetween(t0, Clock::now());
            char line[160];
            std::snprintf(line, sizeof line, "| %d | %.1f ms | %.1f ms | %d of %d |", n, cpu / runs,
                          wall / runs, good, runs);
            digitemp.emplace_back(line);
        }
    }
    if (!digitemp.empty()) {
        std::printf(
            "\ndigitemp_DS9097 -a on the same simulator at L = 0 (every sensor once per run,\n"
            "its start-up included; runs where it read all N)\n\n"
            "| sensors | CPU per run | wall per run | runs with all N |\n|---|---|---|---|\n");
        for (const std::string& line : digitemp) std::printf("%s\n", line.c_str());
    }
    return 0;
}
