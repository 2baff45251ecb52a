#include "ui/command_line.h"

namespace thermo::ui {

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    auto fail = [&line](const QString& error) {
        line.action = CommandLine::Action::Error;
        line.error = error;
        return line;
    };
    const QString settingsPrefix = QStringLiteral("--settings=");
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
        QString value;
        if (arg == QLatin1String("--settings")) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("--settings needs a file name"));
            value = arguments.at(++i);
        } else if (arg.startsWith(settingsPrefix)) {
            value = arg.mid(settingsPrefix.size());
        } else if (arg.startsWith(QLatin1Char('-'))) {
            return fail(QStringLiteral("unknown option '%1'").arg(arg));
        } else {
            return fail(QStringLiteral("unexpected argument '%1'").arg(arg));
        }
        if (value.isEmpty()) return fail(QStringLiteral("--settings needs a file name"));
        if (line.settings) return fail(QStringLiteral("--settings given twice"));
        line.settings = value;
    }
    return line;
}

QString usageText(const QString& programName) {
    return QStringLiteral(
               "Usage: %1 [--settings FILE]\n"
               "Shows the temperature of a DS18B20 sensor on a serial port and writes a\n"
               "weather file for UI-View. Everything else is set in the program's windows\n"
               "(right click on the thermometer) and kept in the settings file.\n"
               "\n"
               "Options:\n"
               "  --settings FILE  read and write the settings in FILE instead of\n"
               "                   DS18B20.INI beside the program (or, for an installed\n"
               "                   copy, in ~/.config/ds18b20-thermometer/)\n"
               "  --help           show this help and exit\n"
               "  --version        show the version and exit\n"
               "\n"
               "Serial ports COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3 unless the settings\n"
               "file maps them, e.g. [Ports] COM1=/dev/ttyUSB0.\n")
        .arg(programName);
}

QString versionText(const QString& programName, const QString& version) {
    return QStringLiteral("%1 %2\n").arg(programName, version);
}

}  // namespace thermo::ui
