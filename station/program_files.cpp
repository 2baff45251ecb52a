/*
 * Finds the settings file from the option, the environment and the program's directory, then
 * builds the port resolver from the path that was found, so the two agree.
 */
#include "station/program_files.h"

#include <QCoreApplication>
#include <QDir>

#include "settings/port_resolver.h"

namespace thermo {

std::optional<ProgramFiles> locateProgramFiles(const std::optional<QString>& settingsOption) {
    const SettingsEnvironment environment = SettingsEnvironment::fromProcess();
    std::optional<std::string> settingsPath;
    if (settingsOption) {
        // An option that gives no path returns none here instead of falling back to the default
        // settings.
        settingsPath =
            settingsOptionPath(settingsOption->toStdString(), environment.currentDirectory);
        if (!settingsPath) return std::nullopt;
    }
    ProgramFiles files;
    files.programDir =
        QDir(QCoreApplication::applicationDirPath()).absolutePath().toStdString() + "/";
    files.settings = locateSettingsFile(files.programDir, environment, settingsPath);
    files.portPaths = makeSettingsPortResolver(files.settings.path);
    return files;
}

}  // namespace thermo
