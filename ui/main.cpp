// ds18b20-thermometer: the program's entry. Reads the command line; with
// --headless hands over to the program without windows (which needs no
// display and creates no GUI application object); otherwise finds the
// settings file, puts the real serial port, clocks, boxes and session bus
// together, and runs the windowed program until its shut-down has completed.

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>

#include "history/log_folder.h"
#include "link/qt_serial_port.h"
#include "link/tick_clock.h"
#include "measure/wall_clock.h"
#include "ports/com_change_bus.h"
#include "state/event_log.h"
#include "station/headless_program.h"
#include "station/program_files.h"
#include "station/signal_watcher.h"
#include "ui/command_line.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/qt_message_boxes.h"
#include "ui/translations.h"

namespace {

constexpr char kProgramName[] = "ds18b20-thermometer";
constexpr char kDesktopId[] = "io.github.ds18b20_thermometer";

// Qt would abort with a long story about platform plugins; say it plainly.
bool displayMissing(const thermo::CommandLine& line) {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || thermo::choosesPlatform(line)) return false;
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace thermo;
    const QString name = QString::fromLatin1(kProgramName);
    const QString version = QStringLiteral(THERMO_VERSION);
    // Read before Qt starts: help, version and the program without windows
    // need no display.
    const CommandLine line =
        parseCommandLine(argumentsOf(argc, argv), ProgramKind::Desktop, windowOptions());
    if (const auto answered = answerWithoutRunning(line, name, desktopUsageText(name), version))
        return *answered;
    if (line.headless) return runHeadless(argc, argv, line, name, version);

    if (displayMissing(line)) {
        std::fprintf(stderr,
                     "%s: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY "
                     "is set)\n",
                     kProgramName);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(name);
    QApplication::setApplicationVersion(version);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(kDesktopId)));
    QApplication::setFont(textFont());
    installTranslations(app);
    // The program ends when its shut-down has completed, not when a window
    // happens to be the last one closed.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::optional<ProgramFiles> files = locateProgramFiles(line.settings);
    if (!files) {
        CommandLine refused = line;
        refused.action = CommandLine::Action::Error;
        refused.error = QStringLiteral("--settings needs a file name");
        return *answerWithoutRunning(refused, name, desktopUsageText(name), version);
    }

    QtSerialPortLayer port(files->portPaths);
    SteadyTickClock tickClock;
    LocalWallClock wallClock;
    QtMessageBoxes boxes;
    ComChangeBus bus(ComChangeBus::Transport::SessionBus);
    SignalWatcher signalWatcher;
    EventLog log;
    log.setVerbose(line.verbose);

    ProgramOptions options;
    options.settings = files->settings;
    options.programDir = files->programDir;
    options.version = version;
    options.portPaths = files->portPaths;
    options.logFolder = defaultLogFolder();
    options.busMode = BusWorker::Mode::Threaded;
    Program program({port, tickClock, wallClock, boxes, bus, &log}, std::move(options));
    boxes.setMainWindow(program.form1());
    QObject::connect(
        &signalWatcher, &SignalWatcher::terminationRequested, &program, [&](int signal) {
            log.info(QStringLiteral("shutting down: %1").arg(SignalWatcher::signalName(signal)));
            program.requestShutDown();
        });
    QObject::connect(&program, &Program::finished, &app, &QApplication::quit, Qt::QueuedConnection);

    // Run from inside the event loop, so that a termination signal met in a
    // start-up box ends every loop at once; before exec() quit() would be
    // lost and the box would wait for its OK.
    QTimer::singleShot(0, &program, &Program::FormShow);
    return QApplication::exec();
}
