/*
 * Sets up the files, port layer, clocks and station, connects the station's signals to the log,
 * standard output and service notifier, then runs the Qt event loop. The files come first because
 * the port layer and the station options take their paths from them. A termination signal and a
 * failed print both lead to the shutDown lambda; the station's finished signal then quits the
 * loop. The lambdas hold locals by reference, so those objects have to stay alive until exec
 * returns.
 */
#include "station/headless_program.h"

#include <signal.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <cstdio>

#include "history/log_folder.h"
#include "link/qt_serial_port.h"
#include "link/tick_clock.h"
#include "measure/wall_clock.h"
#include "ports/com_change_bus.h"
#include "station/logging_boxes.h"
#include "station/program_files.h"
#include "station/reading_line.h"
#include "station/running_copies.h"
#include "station/service_advice.h"
#include "station/service_notifier.h"
#include "station/service_status.h"
#include "station/signal_watcher.h"
#include "station/station.h"

namespace thermo {

namespace {

// --port names COM1's device for this run.
constexpr std::int32_t kPortOptionPort = 1;

// True when the whole line reached standard output.
bool printLine(const QString& line) {
    // Text and line end go out in one write. The flush hands a reader in a pipe its reading at
    // once and lets a closed pipe show up on this line instead of on a later one.
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    return std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) ==
               static_cast<std::size_t>(bytes.size()) &&
           std::fflush(stdout) == 0;
}

}  // namespace

int runHeadless(int& argc, char** argv, const CommandLine& line, const QString& programName,
                const QString& version) {
    // Has to come before locateProgramFiles, which asks Qt for the program's directory.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(programName);
    QCoreApplication::setApplicationVersion(version);
    // A reader of --print that goes away is an ordinary end, not a crash.
    ::signal(SIGPIPE, SIG_IGN);

    EventLog log;
    log.setVerbose(line.verbose);

    // A --settings value without a file name ends the run with status 2 before a port is opened,
    // so there is nothing to release.
    const std::optional<ProgramFiles> files = locateProgramFiles(line.settings);
    if (!files) {
        log.error(QStringLiteral("--settings needs a file name"));
        return 2;
    }
    PortPathResolver portPaths = files->portPaths;
    if (line.port) {
        // A relative name is resolved against the current directory now: ttyUSB0 given in /dev
        // becomes /dev/ttyUSB0.
        const std::string device = QFileInfo(*line.port).absoluteFilePath().toStdString();
        const std::string name = portName(kPortOptionPort);
        // Device, name and the settings' resolver are captured by value, so the copies handed to
        // the port layer and the options do not depend on this block. Only port 1's name gets the
        // device; a request for another port still goes to the settings.
        portPaths = [device, name, settings = files->portPaths](const std::string& asked) {
            return asked == name ? std::optional<std::string>(device) : settings(asked);
        };
    }

    // The objects from here to the bus are declared before the station and so are destroyed after
    // it.
    QtSerialPortLayer port(portPaths);
    SteadyTickClock tickClock;
    LocalWallClock wallClock;
    NoBoxes boxes;
    ComChangeBus bus(ComChangeBus::Transport::SessionBus);
    SignalWatcher signalWatcher;
    // Counted by the windowed copies beside it, which then say their port.
    RunningCopies copies;

    StationOptions stationOptions;
    // Copied, not moved, because the log line before the start still reads files->settings.path.
    stationOptions.settings = files->settings;
    stationOptions.programDir = files->programDir;
    stationOptions.portPaths = portPaths;
    stationOptions.logFolder = serviceLogFolder();
    stationOptions.waitForBusyPort = true;
    stationOptions.busMode = BusWorker::Mode::Threaded;
    Station station({port, tickClock, wallClock, boxes, bus, log}, std::move(stationOptions));
    ServiceNotifier notifier(station.window(), station.timer());
    ServiceStatus status(station, wallClock);

    // The one way to end the station. The first check turns a second request, such as SIGTERM
    // after standard output has closed, into nothing. The notifier speaks before shutDown, so the
    // service manager hears of the stop before the port is let go.
    auto shutDown = [&](const QString& why) {
        if (station.isShutDown()) return;
        log.info(QStringLiteral("shutting down: %1").arg(why));
        notifier.stopping();
        station.shutDown(Station::AtExit::KeepSettings);
    };
    QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &station,
                     [&](int signal) { shutDown(SignalWatcher::signalName(signal)); });
    // Queued, because a quit called before exec has no effect; a posted one is delivered once the
    // loop runs.
    QObject::connect(&station, &Station::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // A sandbox's refusal reads like any other; say which setting lifts it,
    // once for each folder.
    const ServiceContext service = currentServiceContext(QStringLiteral("ds18b20-thermometer"));
    QString advised;
    QObject::connect(&station.cycle(), &MeasurementCycle::weatherFileFailed, &station,
                     [&](const IoError& error) {
                         const QString advice =
                             weatherPathAdvice(station.window().outputPath(), error, service);
                         // Only the last advice is kept: the same text again is dropped, a
                         // different one is logged and takes its place.
                         if (advice.isEmpty() || advice == advised) return;
                         advised = advice;
                         log.warning(advice);
                     });
    if (line.print) {
        // A line for each sensor on the bus, the chosen one's among them.
        QObject::connect(&station.cycle(), &MeasurementCycle::sensorReadingAccepted, &station,
                         [&](const ShownReading& reading) {
                             // The shut-down waits for the event loop: this reading has
                             // yet to reach the temperature log, on the port it was
                             // measured on, before the port is released.
                             if (!printLine(readingLine(reading)))
                                 QMetaObject::invokeMethod(
                                     &station,
                                     [&] { shutDown(QStringLiteral("standard output is closed")); },
                                     Qt::QueuedConnection);
                         });
    }

    log.info(QStringLiteral("%1 %2 without windows; settings %3 (read, never written)")
                 .arg(programName, version, QString::fromStdString(files->settings.path)));
    if (!signalWatcher.installed())
        log.warning(
            QStringLiteral("termination signals not handled: they end the program at once"));

    // With --port the station is told to start on port 1; without it the choice of port is left to
    // the station.
    station.start(line.port ? std::optional<std::int32_t>(kPortOptionPort) : std::nullopt);
    // The station may already be shut down after start; the run then ends with status 0 without
    // reporting ready or entering the loop.
    if (station.isShutDown()) return 0;
    notifier.ready(status.text());
    // Connected after ready, which carries the status text of that moment; later changes follow as
    // status messages.
    QObject::connect(&status, &ServiceStatus::changed, &notifier, &ServiceNotifier::status);
    return QCoreApplication::exec();
}

}  // namespace thermo
