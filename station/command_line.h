#pragma once
// The command line of both programs, read once, before any Qt application
// object exists. --settings FILE (or --settings=FILE) names the settings
// file; --verbose adds debug lines to the log; --help and --version print and
// end. Without windows (ds18b20-station, or ds18b20-thermometer --headless)
// --print prints each reading and --port DEVICE (or --port=DEVICE) names the
// device outright. --aprs-info [--max-age MINUTES] prints the running
// station's latest reading as an APRS weather body and ends (see
// station/publishing.h), never touching the port. Anything else is refused with a message, so a
// mistyped option is never silently ignored.
//
// The windowed program also takes its toolkit's options (-platform NAME,
// -style NAME…): the caller lists them, and they are passed over here and
// left for the toolkit, which reads them from the same argv.

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

namespace thermo {

// An option the toolkit reads itself.
struct ToolkitOption {
    enum class Value {
        None,
        Next,          // "-platform offscreen"
        NextOrEquals,  // "-style fusion" or "-style=fusion"
        Equals,        // "-qmljsdebugger=port:1234"
    };
    const char* name;
    Value value;
};

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // The --settings value as given (not yet made absolute).
    std::optional<QString> settings;
    // Without windows: asked for by --headless, or the only way the station
    // program runs.
    bool headless = false;
    bool print = false;
    bool verbose = false;
    // The --port value as given.
    std::optional<QString> port;
    // --aprs-info, and its --max-age in minutes.
    bool aprsInfo = false;
    std::optional<int> maxAgeMinutes;
    // Toolkit options met, with their values, in their order.
    QStringList toolkit;
    // What was wrong, for Action::Error.
    QString error;
};

// Which program reads the line.
enum class ProgramKind {
    // ds18b20-station: never any window; --headless is accepted and changes
    // nothing, so a unit written for the windowed program runs unchanged.
    Station,
    // ds18b20-thermometer: windows unless --headless.
    Desktop,
};

// `arguments` without the program's name.
CommandLine parseCommandLine(const QStringList& arguments, ProgramKind kind,
                             std::span<const ToolkitOption> toolkit = {});
// argv[1..argc) in the local 8-bit encoding, as Qt would read it.
QStringList argumentsOf(int argc, char** argv);

// ds18b20-station --help.
QString stationUsageText(const QString& programName);
// The lines of --help that both programs share: --settings, the options of
// the program without windows (for the windowed one each "with --headless"),
// --verbose, --help, --version, then the ports and the log.
QString sharedOptionsText(ProgramKind kind);
QString versionText(const QString& programName, const QString& version);

// Help, version and --aprs-info answered on standard output, a usage error on standard
// error ("NAME: what\nTry 'NAME --help'."): the exit status, or nothing when
// the line asks the program to run.
std::optional<int> answerWithoutRunning(const CommandLine& line, const QString& programName,
                                        const QString& usage, const QString& version);

}  // namespace thermo
