#pragma once
// The program's command line: --settings FILE (or --settings=FILE) names the
// settings file; --headless runs without windows, and beside it --print
// prints each reading and --port DEVICE (or --port=DEVICE) names the device
// outright; --verbose adds debug lines to the log; --help and --version print
// and end. Anything else is refused with a message, so a mistyped option is
// never silently ignored.

#include <QString>
#include <QStringList>
#include <optional>

namespace thermo {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // The --settings value as given (not yet made absolute).
    std::optional<QString> settings;
    bool headless = false;
    bool print = false;
    bool verbose = false;
    // The --port value as given.
    std::optional<QString> port;
    // What was wrong, for Action::Error.
    QString error;
};

// `arguments` without the program's name.
CommandLine parseCommandLine(const QStringList& arguments);
// Whether the arguments ask for the program without windows (decided before
// any Qt application object exists).
bool asksForHeadless(const QStringList& arguments);

QString usageText(const QString& programName);
QString versionText(const QString& programName, const QString& version);

}  // namespace thermo
