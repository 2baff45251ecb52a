#pragma once
// What the windowed program's command line adds to the one both programs
// share (station/command_line.h): the toolkit's own options, which Qt reads
// from argv when the application object is made, and the --help text.

#include <QString>
#include <span>

#include "station/command_line.h"

namespace thermo {

// Qt's options for a widget program (-platform NAME, -style NAME, -reverse…).
std::span<const ToolkitOption> windowOptions();
// Whether the line names the platform plugin itself, so that no display is
// needed to start (-platform offscreen).
bool choosesPlatform(const CommandLine& line);

QString desktopUsageText(const QString& programName);

}  // namespace thermo
