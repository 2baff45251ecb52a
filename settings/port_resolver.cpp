/*
 * Builds a resolver that owns its copy of the settings path and asks defaultPortPath only when the
 * file maps nothing.
 */
#include "settings/port_resolver.h"

#include "settings/ini_file.h"

namespace thermo {

PortPathResolver makeSettingsPortResolver(std::string settingsPath) {
    return [path = std::move(settingsPath)](const std::string& name) -> std::optional<std::string> {
        std::string mapped = ini::readString(path, kPortsSection, name, "");
        if (!mapped.empty()) return mapped;
        return defaultPortPath(name);
    };
}

}  // namespace thermo
