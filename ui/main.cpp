// ds18b20-thermometer: the program's entry. Reads the command line, finds the
// settings file, puts the real serial port, clocks, boxes and session bus
// together, and runs the program until its shut-down has completed.

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <string_view>

#include "history/log_folder.h"
#include "link/qt_serial_port.h"
#include "link/tick_clock.h"
#include "measure/wall_clock.h"
#include "ports/com_change_bus.h"
#include "settings/port_resolver.h"
#include "settings/settings_location.h"
#include "ui/command_line.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/qt_message_boxes.h"
#include "ui/signal_watcher.h"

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
std::optional<int> answerWithoutDisplay(const thermo::ui::CommandLine& line) {
    using Action = thermo::ui::CommandLine::Action;
    const QString name = QString::fromLatin1(kProgramName);
    if (line.action == Action::Help) {
        std::fputs(thermo::ui::usageText(name).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.action == Action::Version) {
        std::fputs(
            thermo::ui::versionText(name, QStringLiteral(THERMO_VERSION)).toLocal8Bit().constData(),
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

}  // namespace

int main(int argc, char** argv) {
    using namespace thermo;
    if (const auto answered = answerWithoutDisplay(ui::parseCommandLine(argumentsOf(argc, argv))))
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
    QApplication::setFont(ui::textFont());
    // The program ends when its shut-down has completed, not when a window
    // happens to be the last one closed.
    QApplication::setQuitOnLastWindowClosed(false);

    const ui::CommandLine line = ui::parseCommandLine(QApplication::arguments().mid(1));
    if (const auto answered = answerWithoutDisplay(line)) return *answered;
    if (line.action == ui::CommandLine::Action::Error) return usageError(line.error);

    const SettingsEnvironment environment = SettingsEnvironment::fromProcess();
    std::optional<std::string> settingsOption;
    if (line.settings) {
        settingsOption =
            settingsOptionPath(line.settings->toStdString(), environment.currentDirectory);
        if (!settingsOption) return usageError(QStringLiteral("--settings needs a file name"));
    }
    const std::string programDir =
        QDir(QApplication::applicationDirPath()).absolutePath().toStdString() + "/";
    const SettingsFile settings = locateSettingsFile(programDir, environment, settingsOption);
    const PortPathResolver portPaths = makeSettingsPortResolver(settings.path);

    QtSerialPortLayer port(portPaths);
    SteadyTickClock tickClock;
    measure::LocalWallClock wallClock;
    ui::QtMessageBoxes boxes;
    ComChangeBus bus(ComChangeBus::Transport::SessionBus);
    ui::SignalWatcher signalWatcher;

    ui::ProgramOptions options;
    options.settings = settings;
    options.programDir = programDir;
    options.version = QStringLiteral(THERMO_VERSION);
    options.portPaths = portPaths;
    options.logFolder = history::defaultLogFolder();
    ui::Program program({port, tickClock, wallClock, boxes, bus}, std::move(options));
    boxes.setMainWindow(program.form1());
    QObject::connect(&signalWatcher, &ui::SignalWatcher::terminationRequested, &program,
                     &ui::Program::requestShutDown);
    QObject::connect(&program, &ui::Program::finished, &app, &QApplication::quit,
                     Qt::QueuedConnection);

    // Run from inside the event loop, so that a termination signal met in a
    // start-up box ends every loop at once; before exec() quit() would be
    // lost and the box would wait for its OK.
    QTimer::singleShot(0, &program, &ui::Program::FormShow);
    return QApplication::exec();
}
