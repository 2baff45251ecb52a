// What publishing costs per reading, beside what the reading itself costs:
// the whole station (cycle, acceptance, weather file, log) on the
// in-process simulated adapter, run for the same simulated minutes with
// publishing off, with the files only (metrics, APRS line, latest reading),
// and with the files and MQTT to a broker that is there (a private mosquitto
// on loopback, when installed) or to a port where none listens. Prints CPU
// time (user + system, the whole process: the MQTT thread included) per
// reading; asserts nothing.
//
//   bench_publish [simulated minutes per case, default 30] [case number]
//
// With a case number only that case runs, for counting its system calls
// from outside (strace -c -f).

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

struct Outcome {
    double cpuSeconds = 0;
    int readings = 0;
    double longestTickMs = 0;
};

// `minutes` of simulated measuring: CPU, readings shown, the longest tick.
Outcome run(const std::string& settingsText, int minutes) {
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
    Outcome outcome;
    const double start = cpuSeconds();
    for (int tick = 0; tick < minutes * 60 * 5; ++tick) {
        clock.advance(200);
        if (tick % 5 == 0) ++wall.seconds;
        const auto before = std::chrono::steady_clock::now();
        station.cycle().Timer1Timer();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - before;
        outcome.longestTickMs = std::max(outcome.longestTickMs, took.count());
        if (tick % 50 == 0) QCoreApplication::processEvents();
    }
    outcome.cpuSeconds = cpuSeconds() - start;
    outcome.readings = readings;
    station.shutDown(Station::AtExit::KeepSettings);
    return outcome;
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
        {"+ files and MQTT, broker stopped (slow)", files + mqtt},
    };
    const int only = argc > 2 ? std::atoi(argv[2]) : -1;
    std::printf("%d simulated minutes per case\n%-42s %8s %15s %8s %16s\n", minutes, "case",
                "readings", "CPU us/reading", "ratio", "longest tick ms");
    double base = 0;
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
        if (only >= 0 && k != only) continue;
        // The broker stays connected but answers nothing: a stalled broker.
        if (k == 4) ::kill(broker, SIGSTOP);
        const Outcome o = run(cases[k].settings, minutes);
        if (k == 4) ::kill(broker, SIGCONT);
        const double perReading = o.readings ? o.cpuSeconds / o.readings * 1e6 : 0;
        if (base == 0) base = perReading;
        std::printf("%-42s %8d %15.1f %7.2fx %16.2f\n", cases[k].name, o.readings, perReading,
                    base ? perReading / base : 0.0, o.longestTickMs);
    }
    ::kill(broker, SIGTERM);
    ::waitpid(broker, nullptr, 0);
    return 0;
}
