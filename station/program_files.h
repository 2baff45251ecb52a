#pragma once
// Where this run's files are: the program's directory, the settings file
// (--settings FILE, else beside the program or under ~/.config) and the
// port mapping it holds. Needs the Qt application object (for the program's
// directory).

#include <QString>
#include <optional>
#include <string>

#include "link/port_names.h"
#include "settings/settings_location.h"

namespace thermo {

struct ProgramFiles {
    // With its trailing separator.
    std::string programDir;
    SettingsFile settings;
    PortPathResolver portPaths;
};

// None when the --settings value names no file.
[[nodiscard]] std::optional<ProgramFiles> locateProgramFiles(
    const std::optional<QString>& settingsOption);

}  // namespace thermo
