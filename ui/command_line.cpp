#include "ui/command_line.h"

namespace thermo {

namespace {

struct ValueOption {
    QLatin1String name;
    std::optional<QString> CommandLine::*field;
    const char* missing;
};

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    auto fail = [&line](const QString& error) {
        line.action = CommandLine::Action::Error;
        line.error = error;
        return line;
    };
    const ValueOption valueOptions[] = {
        {QLatin1String("--settings"), &CommandLine::settings, "--settings needs a file name"},
        {QLatin1String("--port"), &CommandLine::port, "--port needs a device"},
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
        if (flag) {
            if (*flag) return fail(QStringLiteral("%1 given twice").arg(arg));
            *flag = true;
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
                value = arg.mid(withEquals.size());
            }
        }
        if (!option) {
            if (arg.startsWith(QLatin1Char('-')))
                return fail(QStringLiteral("unknown option '%1'").arg(arg));
            return fail(QStringLiteral("unexpected argument '%1'").arg(arg));
        }
        if (value.isEmpty()) return fail(QString::fromLatin1(option->missing));
        if (line.*(option->field)) return fail(QStringLiteral("%1 given twice").arg(option->name));
        line.*(option->field) = value;
    }
    // Both belong to the program without windows: the windowed one has no
    // standard output to speak of, and chooses its port in Setup.
    if (!line.headless && line.print) return fail(QStringLiteral("--print needs --headless"));
    if (!line.headless && line.port) return fail(QStringLiteral("--port needs --headless"));
    return line;
}

bool asksForHeadless(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--headless"));
}

QString usageText(const QString& programName) {
    return QStringLiteral(
               "Usage: %1 [--settings FILE] [--verbose]\n"
               "       %1 --headless [--settings FILE] [--port DEVICE] [--print] [--verbose]\n"
               "Shows the temperature of a DS18B20 sensor on a serial port and writes a\n"
               "weather file for UI-View. Everything else is set in the program's windows\n"
               "(right click on the thermometer) and kept in the settings file.\n"
               "\n"
               "Options:\n"
               "  --settings FILE  read and write the settings in FILE instead of\n"
               "                   DS18B20.INI beside the program (or, for an installed\n"
               "                   copy, in ~/.config/ds18b20-thermometer/)\n"
               "  --headless       run without windows (no display needed), e.g. as a\n"
               "                   service; the settings file is read, never written,\n"
               "                   what would be an error box is a log line, and a\n"
               "                   busy port is taken once it is free\n"
               "  --port DEVICE    with --headless: use DEVICE as COM1 for this run,\n"
               "                   whatever the settings file says\n"
               "  --print          with --headless: print each reading on standard output\n"
               "                   (ISO 8601 time, degrees Celsius, sensor serial number)\n"
               "  --verbose        also log every reading and write (debug lines)\n"
               "  --help           show this help and exit\n"
               "  --version        show the version and exit\n"
               "\n"
               "Serial ports COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3 unless the settings\n"
               "file maps them, e.g. [Ports] COM1=/dev/ttyUSB0. The log goes to standard\n"
               "error, one line per change, with journal priorities (<3> error, <4>\n"
               "warning, <6> info, <7> debug).\n")
        .arg(programName);
}

QString versionText(const QString& programName, const QString& version) {
    return QStringLiteral("%1 %2\n").arg(programName, version);
}

}  // namespace thermo
