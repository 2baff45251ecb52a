/*
 * Turns the argument list into one CommandLine value and answers the lines that need no running
 * station. The arguments are walked once, stopping at help, version or the first error; rules
 * about combinations are checked after the walk, when the order of the options no longer matters.
 * Help, version, errors and the APRS report then give an exit status, while an ordinary run gives
 * none and leaves the caller to go on. What was parsed passes between the steps only in the
 * CommandLine.
 */
#include "station/command_line.h"

#include <unistd.h>

#include <cstdio>

#include "settings/settings_location.h"
#include "station/publishing.h"

namespace thermo {

namespace {

// Ties an option to the place its value is stored, so one loop in the parser serves all the
// options with a value. A field that already holds something marks a repeated option.
struct ValueOption {
    QLatin1String name;
    std::optional<QString>* field;
    const char* missing;
};

// The toolkit option `arg` is, and whether its value is in `arg` itself
// ("-style=fusion").
struct ToolkitMatch {
    // Points into the caller's table, so it is valid only as long as that is; null means the
    // argument is no toolkit option.
    const ToolkitOption* option = nullptr;
    bool valueIncluded = false;
};

// The table's names must carry a single dash, since that is the form compared: "--style=fusion"
// becomes "-style=fusion" and then matches "-style". The first matching entry wins.
ToolkitMatch toolkitOption(const QString& arg, std::span<const ToolkitOption> toolkit) {
    // Qt takes its options with one dash or two.
    const QString bare = arg.startsWith(QLatin1String("--")) ? arg.mid(1) : arg;
    for (const ToolkitOption& option : toolkit) {
        const QLatin1String name(option.name);
        if (bare == name) return {&option, false};
        // An option that takes its value only from the next argument, or takes none, is not
        // matched in its "=" form; the parser then refuses it as unknown.
        const bool equals = option.value == ToolkitOption::Value::NextOrEquals ||
                            option.value == ToolkitOption::Value::Equals;
        // The equals sign belongs to the prefix compared, so "-stylesheet=x" is not mistaken for
        // "-style".
        if (equals && bare.startsWith(name + QLatin1Char('='))) return {&option, true};
    }
    return {};
}

// The settings file --aprs-info names its station by, found as the program
// would find it, before any Qt object exists.
std::string aprsSettingsPath(const CommandLine& line) {
    const SettingsEnvironment environment = SettingsEnvironment::fromProcess();
    // Stays empty without --settings, which leaves the choice of file to locateSettingsFile.
    std::optional<std::string> option;
    if (line.settings)
        option = settingsOptionPath(line.settings->toStdString(), environment.currentDirectory);
    char exe[4096] = {};
    // readlink writes no terminating null, so the string is built from the length returned. A
    // failure returns -1 and gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string programDir = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    // Cuts the file name but keeps the slash: in "/opt/x/prog" the last slash is at 6, so 7
    // characters stay, "/opt/x/". Without a slash nothing is left.
    programDir.resize(programDir.rfind('/') == std::string::npos ? 0 : programDir.rfind('/') + 1);
    return locateSettingsFile(programDir, environment, option).path;
}

}  // namespace

// The first argument that decides the outcome ends the walk: "--help --bogus" shows the help,
// "--bogus --help" is an error. Callers must look at the action first, as the other fields then
// hold only what was met before that point.
CommandLine parseCommandLine(const QStringList& arguments, ProgramKind kind,
                             std::span<const ToolkitOption> toolkit) {
    CommandLine line;
    // Read as text first, like the other values, then as minutes.
    std::optional<QString> maxAge;
    // Returns a copy of the line, so that a check can refuse and leave the parser in one
    // statement.
    auto fail = [&line](const QString& error) {
        line.action = CommandLine::Action::Error;
        line.error = error;
        return line;
    };
    // The fields point at locals of this call; maxAge is kept apart because its text still has to
    // be turned into a number.
    const ValueOption valueOptions[] = {
        {QLatin1String("--settings"), &line.settings, "--settings needs a file name"},
        {QLatin1String("--port"), &line.port, "--port needs a device"},
        {QLatin1String("--max-age"), &maxAge, "--max-age needs a number of minutes"},
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (arg == QLatin1String("--version")) {
            line.action = CommandLine::Action::Version;
            return line;
        }
        bool* flag = nullptr;
        if (arg == QLatin1String("--headless")) flag = &line.headless;
        if (arg == QLatin1String("--print")) flag = &line.print;
        if (arg == QLatin1String("--verbose")) flag = &line.verbose;
        if (arg == QLatin1String("--aprs-info")) flag = &line.aprsInfo;
        if (flag) {
            // The flag is still false at its first appearance, so a true one here means a repeat.
            if (*flag) return fail(QStringLiteral("%1 given twice").arg(arg));
            *flag = true;
            continue;
        }
        // Kept as typed, even when given twice: the toolkit reads argv itself, and the list here
        // serves the checks after the loop.
        if (const ToolkitMatch match = toolkitOption(arg, toolkit); match.option) {
            line.toolkit << arg;
            const ToolkitOption::Value value = match.option->value;
            if ((value == ToolkitOption::Value::Next ||
                 value == ToolkitOption::Value::NextOrEquals) &&
                !match.valueIncluded) {
                if (i + 1 >= arguments.size())
                    return fail(QStringLiteral("%1 needs a value").arg(arg));
                // Takes the value along with its option, so that "fusion" in "-style fusion" is
                // not refused as an unexpected argument on the next round.
                line.toolkit << arguments.at(++i);
            }
            continue;
        }
        const ValueOption* option = nullptr;
        QString value;
        for (const ValueOption& candidate : valueOptions) {
            const QString withEquals = candidate.name + QLatin1Char('=');
            if (arg == candidate.name) {
                if (i + 1 >= arguments.size()) return fail(QString::fromLatin1(candidate.missing));
                option = &candidate;
                value = arguments.at(++i);
            } else if (arg.startsWith(withEquals)) {
                option = &candidate;
                // Cuts at the first equals sign only: "--settings=a=b.ini" drops the 11 characters
                // of "--settings=" and gives "a=b.ini".
                value = arg.mid(withEquals.size());
            }
        }
        if (!option) {
            if (arg.startsWith(QLatin1Char('-')))
                return fail(QStringLiteral("unknown option '%1'").arg(arg));
            return fail(QStringLiteral("unexpected argument '%1'").arg(arg));
        }
        // Catches "--port=" as well as an empty argument after "--port", so a stored value is not
        // empty.
        if (value.isEmpty()) return fail(QString::fromLatin1(option->missing));
        if (*option->field) return fail(QStringLiteral("%1 given twice").arg(option->name));
        *option->field = value;
    }
    // Checked after the loop so that --max-age may stand before --aprs-info.
    if (maxAge) {
        if (!line.aprsInfo) return fail(QStringLiteral("--max-age needs --aprs-info"));
        bool ok = false;
        const int minutes = maxAge->toInt(&ok);
        // toInt reports text that is no number, or one too large for an int, through ok. So "ten",
        // "0" and "1441" are refused, and 1440, a full day, is accepted.
        if (!ok || minutes < 1 || minutes > 24 * 60)
            return fail(QStringLiteral("--max-age needs 1 to 1440 minutes, not '%1'").arg(*maxAge));
        line.maxAgeMinutes = minutes;
    }
    // It reads what a running station keeps, and starts nothing itself.
    if (line.aprsInfo && (line.print || line.port || !line.toolkit.isEmpty() ||
                          (line.headless && kind == ProgramKind::Desktop)))
        return fail(QStringLiteral("--aprs-info takes only --settings, --max-age and --verbose"));
    // Sets headless whether or not it was typed, and returns before the checks below, which
    // concern only the windowed program.
    if (kind == ProgramKind::Station) {
        line.headless = true;
        return line;
    }
    // Both belong to the program without windows: the windowed one has no
    // standard output to speak of, and chooses its port in Setup.
    if (!line.headless && line.print) return fail(QStringLiteral("--print needs --headless"));
    if (!line.headless && line.port) return fail(QStringLiteral("--port needs --headless"));
    // Without a display the toolkit never starts, so its options would be
    // dropped unread.
    if (line.headless && !line.toolkit.isEmpty())
        return fail(QStringLiteral("%1 is for windows, not --headless").arg(line.toolkit.first()));
    return line;
}

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    // Starts at 1 to leave out the program's name; without further arguments the list is empty.
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The name is filled in before the shared text is added, so the shared text is not searched for
// placeholders.
QString stationUsageText(const QString& programName) {
    return QStringLiteral(
               "Usage: %1 [--settings FILE] [--port DEVICE] [--print] [--verbose]\n"
               "       %1 --aprs-info [--max-age MINUTES] [--settings FILE]\n"
               "Reads the temperature of a DS18B20 sensor on a serial port and writes a\n"
               "weather file for UI-View, without windows (no display needed), e.g. as a\n"
               "service. The settings file is read, never written; what the windowed\n"
               "program would show in a box is a log line, and a busy port is taken once\n"
               "it is free. Runs until SIGTERM, SIGINT or SIGHUP.\n"
               "\n"
               "Options:\n")
               .arg(programName) +
           sharedOptionsText(ProgramKind::Station);
}

QString sharedOptionsText(ProgramKind kind) {
    const bool desktop = kind == ProgramKind::Desktop;
    QString text = QStringLiteral(
        "  --settings FILE  read the settings in FILE instead of DS18B20.INI beside\n"
        "                   the program (or, for an installed copy, in\n"
        "                   ~/.config/ds18b20-thermometer/)\n");
    if (desktop)
        text += QStringLiteral(
            "  --headless       run without windows (no display needed), as\n"
            "                   ds18b20-station does; the settings file is read, never\n"
            "                   written, what would be an error box is a log line, and\n"
            "                   a busy port is taken once it is free\n");
    text += desktop ? QStringLiteral(
                          "  --port DEVICE    with --headless: use DEVICE as COM1 for "
                          "this run,\n"
                          "                   whatever the settings file says\n")
                    : QStringLiteral(
                          "  --port DEVICE    use DEVICE as COM1 for this run, whatever "
                          "the\n"
                          "                   settings file says\n");
    // Both variants end at the option's first line; the text appended next begins with its
    // continuation, so the two must stay adjacent.
    text += desktop ? QStringLiteral(
                          "  --print          with --headless: print each reading on "
                          "standard output\n")
                    : QStringLiteral("  --print          print each reading on standard output\n");
    text += QStringLiteral(
        "                   (ISO 8601 time, degrees Celsius, sensor serial number)\n"
        "  --aprs-info      print the running station's latest reading as the body of\n"
        "                   an APRS weather report (_MMDDHHMMc...s...g...tTTT, UTC)\n"
        "                   and exit; nothing and exit status 1 when it is older\n"
        "                   than --max-age MINUTES (default 10, or [APRS] MaxAge)\n"
        "                   or there is none; the port is never opened\n"
        "  --verbose        also log every reading and write (debug lines)\n"
        "  --help           show this help and exit\n"
        "  --version        show the version and exit\n"
        "\n"
        "Serial ports COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3 unless the settings\n"
        "file maps them, e.g. [Ports] COM1=/dev/ttyUSB0. The log goes to standard\n"
        "error, one line per change, with journal priorities (<3> error, <4>\n"
        "warning, <6> info, <7> debug).\n");
    return text;
}

QString versionText(const QString& programName, const QString& version) {
    // Both values go in with one call, so a percent sign in the name is not taken for the
    // placeholder of the version.
    return QStringLiteral("%1 %2\n").arg(programName, version);
}

// A caller should end with the status returned: 0 after help or version, 2 after a usage error,
// and for --aprs-info whatever printAprsInfo gives.
std::optional<int> answerWithoutRunning(const CommandLine& line, const QString& programName,
                                        const QString& usage, const QString& version) {
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs(usage.toLocal8Bit().constData(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::fputs(versionText(programName, version).toLocal8Bit().constData(), stdout);
            return 0;
        case CommandLine::Action::Error: {
            // Held in a variable because the message uses its bytes twice, and the pointers must
            // stay valid until it is printed.
            const QByteArray name = programName.toLocal8Bit();
            std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name.constData(),
                         line.error.toLocal8Bit().constData(), name.constData());
            return 2;
        }
        case CommandLine::Action::Run:
            // The parser leaves the action at Run for --aprs-info, so the flag decides here. The
            // age is passed on empty when --max-age was not given.
            if (line.aprsInfo)
                return printAprsInfo(aprsSettingsPath(line), line.maxAgeMinutes, line.verbose);
            break;
    }
    return std::nullopt;
}

}  // namespace thermo
