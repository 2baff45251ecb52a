#pragma once
// The program's command line: --settings FILE (or --settings=FILE) names the
// settings file; --help and --version print and end. Anything else is refused
// with a message, so a mistyped option is never silently ignored.

#include <QString>
#include <QStringList>
#include <optional>

namespace thermo::ui {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // The --settings value as given (not yet made absolute).
    std::optional<QString> settings;
    // What was wrong, for Action::Error.
    QString error;
};

// `arguments` without the program's name.
CommandLine parseCommandLine(const QStringList& arguments);

QString usageText(const QString& programName);
QString versionText(const QString& programName, const QString& version);

}  // namespace thermo::ui
