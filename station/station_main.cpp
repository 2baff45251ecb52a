// ds18b20-station: the thermometer without windows, for a service or a
// shell. Links Qt Core, Serial Port and D-Bus only, so a machine without a
// desktop runs it without any of the desktop's libraries.

#include "station/command_line.h"
#include "station/headless_program.h"

int main(int argc, char** argv) {
    using namespace thermo;
    const QString name = QStringLiteral("ds18b20-station");
    const QString version = QStringLiteral(THERMO_VERSION);
    const CommandLine line = parseCommandLine(argumentsOf(argc, argv), ProgramKind::Station);
    if (const auto answered = answerWithoutRunning(line, name, stationUsageText(name), version))
        return *answered;
    return runHeadless(argc, argv, line, name, version);
}
