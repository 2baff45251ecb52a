/*
 * Lists the toolkit options a windowed start may carry, tells whether one of them picks the
 * platform plugin, and puts together the help text around the options both programs share.
 */
#include "ui/command_line.h"

namespace thermo {

namespace {

// QGuiApplication's and QApplication's options, with the X11 platform's.
using Value = ToolkitOption::Value;
// The second field follows how Qt reads the option: -platform takes its value from the next
// argument, -qmljsdebugger after an equals sign in the same one, -style either way, and -reverse
// has none.
constexpr ToolkitOption kWindowOptions[] = {
    {"-platform", Value::Next},
    {"-platformpluginpath", Value::Next},
    {"-platformtheme", Value::Next},
    {"-plugin", Value::Next},
    {"-qmljsdebugger", Value::Equals},
    {"-qwindowgeometry", Value::Next},
    {"-qwindowicon", Value::Next},
    {"-qwindowtitle", Value::Next},
    {"-reverse", Value::None},
    {"-session", Value::Next},
    {"-display", Value::Next},
    {"-geometry", Value::Next},
    {"-name", Value::Next},
    {"-nograb", Value::None},
    {"-dograb", Value::None},
    {"-style", Value::NextOrEquals},
    {"-stylesheet", Value::NextOrEquals},
    {"-widgetcount", Value::None},
};
}  // namespace

std::span<const ToolkitOption> windowOptions() { return kWindowOptions; }

bool choosesPlatform(const CommandLine& line) {
    for (const QString& arg : line.toolkit) {
        // Qt takes its options with one dash or two, so --platform is cut to -platform first. The
        // comparison is of the whole word: -platformtheme does not count.
        const QString bare = arg.startsWith(QLatin1String("--")) ? arg.mid(1) : arg;
        if (bare == QLatin1String("-platform")) return true;
    }
    return false;
}

QString desktopUsageText(const QString& programName) {
    // One arg call fills both places marked %1. The shared options are joined on afterwards, so a
    // percent sign in them is left as it is.
    return QStringLiteral(
               "Usage: %1 [--settings FILE] [--verbose]\n"
               "       %1 --headless [--settings FILE] [--port DEVICE] [--print] [--verbose]\n"
               "Shows the temperature of a DS18B20 sensor on a serial port and writes a\n"
               "weather file for UI-View. Everything else is set in the program's windows\n"
               "(right click on the thermometer) and kept in the settings file, which the\n"
               "windowed program writes when it ends.\n"
               "\n"
               "Options:\n")
               .arg(programName) +
           sharedOptionsText(ProgramKind::Desktop) +
           QStringLiteral(
               "\n"
               "Qt's own options (-platform NAME, -style NAME, -reverse…) are passed on to\n"
               "the windows.\n");
}

}  // namespace thermo
