// What publishing costs per reading, beside what the reading itself costs:
// the whole station (cycle, acceptance, weather file, log) on the
// in-process simulated adapter, run for the same simulated minutes with
// publishing off, with the files only (metrics, APRS line, latest reading),
// and with the files and MQTT to a broker that is there (a private mosquitto
// on loopback, when installed) or to a port where none listens. Prints CPU
// time (user + system, the whole process: the MQTT thread included) per
// reading; asserts nothing.
//
//   bench_publish [simulated minutes per case, default 30]

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "ports/com_change_bus.h"
#include "sim/adapter_bus.h"
#include "sim/simulated_port.h"
#include "state/event_log.h"
#include "station/logging_boxes.h"
#include "station/station.h"

namespace {

using namespace thermo;

struct StepClock final : WallClock {
    std::int64_t seconds = 1797844478;
    CivilTime now() override {
        CivilTime t;
        t.year = 2026;
        t.month = 12;
        t.day = 21;
        t.hour = static_cast<int>(seconds / 3600 % 24);
        t.minute = static_cast<int>(seconds / 60 % 60);
        t.second = static_cast<int>(seconds % 60);
        return t;
    }
};

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds for `minutes` of simulated measuring and the readings shown.
std::pair<double, int> run(const std::string& settingsText, int minutes) {
    QTemporaryDir dir;
    const std::string settings = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    std::ofstream(settings) << "[General]\nInterval=1\nUI-View Path=wx.txt\n[Log]\nEnabled=0\n"
                            << settingsText;
    ManualTickClock clock{1000};
    AdapterBus bus{[&clock] { return clock.GetTickCount(); }};
    SimulatedPort port{bus, clock};
    StepClock wall;
    NoBoxes boxes;
    ComChangeBus notices{ComChangeBus::Transport::LocalOnly};
    EventLog log([](const std::string&) {},
                 [&clock] { return std::int64_t{clock.GetTickCount()}; });
    StationOptions options;
    options.settings.path = settings;
    options.programDir = dir.path().toStdString() + "/";
    Station station({port, clock, wall, boxes, notices, log}, options);
    int readings = 0;
    QObject::connect(&station.cycle(), &MeasurementCycle::readingAccepted, [&] { ++readings; });
    station.start();
    // Let MQTT connect before the clock starts.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double start = cpuSeconds();
    for (int tick = 0; tick < minutes * 60 * 5; ++tick) {
        clock.advance(200);
        if (tick % 5 == 0) ++wall.seconds;
        station.cycle().Timer1Timer();
        if (tick % 50 == 0) QCoreApplication::processEvents();
    }
    const double used = cpuSeconds() - start;
    station.shutDown(Station::AtExit::KeepSettings);
    return {used, readings};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 30;
    QTemporaryDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    QTemporaryDir out;
    const std::string files = "[Metrics]\nFile=" + out.filePath("m.prom").toStdString() +
                              "\n[APRS]\nLineFile=" + out.filePath("aprs.txt").toStdString() + "\n";
    const int port = 18000 + ::getpid() % 1000;
    pid_t broker = ::fork();
    if (broker == 0) {
        std::freopen("/dev/null", "w", stderr);
        const std::string p = std::to_string(port);
        ::execlp("mosquitto", "mosquitto", "-p", p.c_str(), nullptr);
        ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string mqtt = "[MQTT]\nHost=127.0.0.1\nPort=" + std::to_string(port) + "\n";
    const std::string gone = "[MQTT]\nHost=127.0.0.1\nPort=" + std::to_string(port + 1) + "\n";
    struct Case {
        const char* name;
        std::string settings;
    } cases[] = {
        {"reading only (publishing off)", ""},
        {"+ metrics, APRS line, latest reading", files},
        {"+ files and MQTT, broker there", files + mqtt},
        {"+ files and MQTT, no broker", files + gone},
    };
    std::printf("%d simulated minutes per case\n%-40s %10s %14s\n", minutes, "case", "readings",
                "CPU us/reading");
    double base = 0;
    for (const Case& c : cases) {
        const auto [cpu, readings] = run(c.settings, minutes);
        const double perReading = readings ? cpu / readings * 1e6 : 0;
        if (base == 0) base = perReading;
        std::printf("%-40s %10d %14.1f  (%.2fx)\n", c.name, readings, perReading,
                    base ? perReading / base : 0.0);
    }
    ::kill(broker, SIGTERM);
    ::waitpid(broker, nullptr, 0);
    return 0;
}
