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
#include <string_view>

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

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Help and version need no display, so they are answered before Qt starts.
// Qt's own options (-platform, -display…) are only known once it has.
std::optional<int> answerWithoutDisplay(const thermo::CommandLine& line) {
    using Action = thermo::CommandLine::Action;
    const QString name = QString::fromLatin1(kProgramName);
    if (line.action == Action::Help) {
        std::fputs(thermo::usageText(name).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.action == Action::Version) {
        std::fputs(
            thermo::versionText(name, QStringLiteral(THERMO_VERSION)).toLocal8Bit().constData(),
            stdout);
        return 0;
    }
    return std::nullopt;
}

// Qt would abort with a long story about platform plugins; say it plainly.
bool displayMissing(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform") return false;
    }
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int usageError(const QString& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgramName,
                 error.toLocal8Bit().constData(), kProgramName);
    return 2;
}

int runHeadless(int& argc, char** argv) {
    using namespace thermo;
    // No Qt options without a display: the whole line is the program's.
    const CommandLine line = parseCommandLine(argumentsOf(argc, argv));
    if (const auto answered = answerWithoutDisplay(line)) return *answered;
    if (line.action == CommandLine::Action::Error) return usageError(line.error);
    HeadlessOptions options;
    options.settings = line.settings;
    options.portDevice = line.port;
    options.print = line.print;
    options.verbose = line.verbose;
    options.programName = QString::fromLatin1(kProgramName);
    options.version = QStringLiteral(THERMO_VERSION);
    return runHeadless(argc, argv, options);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace thermo;
    if (asksForHeadless(argumentsOf(argc, argv))) return runHeadless(argc, argv);
    if (const auto answered = answerWithoutDisplay(parseCommandLine(argumentsOf(argc, argv))))
        return *answered;

    if (displayMissing(argc, argv)) {
        std::fprintf(stderr,
                     "%s: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY "
                     "is set)\n",
                     kProgramName);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QApplication::setApplicationVersion(QStringLiteral(THERMO_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(kDesktopId)));
    QApplication::setFont(textFont());
    installTranslations(app);
    // The program ends when its shut-down has completed, not when a window
    // happens to be the last one closed.
    QApplication::setQuitOnLastWindowClosed(false);

    const CommandLine line = parseCommandLine(QApplication::arguments().mid(1));
    if (const auto answered = answerWithoutDisplay(line)) return *answered;
    if (line.action == CommandLine::Action::Error) return usageError(line.error);

    const std::optional<ProgramFiles> files = locateProgramFiles(line.settings);
    if (!files) return usageError(QStringLiteral("--settings needs a file name"));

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
    options.version = QStringLiteral(THERMO_VERSION);
    options.portPaths = files->portPaths;
    options.logFolder = defaultLogFolder();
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
