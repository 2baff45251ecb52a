#pragma once
// Start at login: an XDG autostart entry, a desktop entry file in
// $XDG_CONFIG_HOME/autostart/ (default ~/.config/autostart/) that the
// desktop runs when the user logs in. The entry runs this program with the
// settings file it runs with now, so a copy with a settings file of its own
// starts as that copy; each settings file gets an entry of its own, named
// after a short hash of its path.
//
// The Exec line quotes both arguments as the freedesktop.org desktop entry format
// says (inside double quotes a backslash before '"', '`', '$' and '\'),
// writes '%' as "%%", and then escapes the value as every string of the file
// is escaped ('\' as "\\"); a path with a line break or another control
// character cannot be written there, and is refused.

#include <optional>
#include <string>
#include <string_view>

#include "state/result.h"

namespace thermo {

struct AutostartEntry {
    // The folder the entries lie in.
    std::string folder;
    // The program to run, and the settings file it is run with.
    std::string program;
    std::string settingsFile;

    bool empty() const { return folder.empty() || program.empty(); }
};

// $XDG_CONFIG_HOME/autostart when it is set to an absolute path, else
// $HOME/.config/autostart; empty with neither.
std::string defaultAutostartFolder();

// "ds18b20-thermometer-1a2b3c4d.desktop".
std::string autostartFileName(const std::string& settingsFile);
std::string autostartPath(const AutostartEntry& entry);

// One argument of an Exec line, quoted and escaped as above; none for an
// argument a desktop entry cannot hold.
std::optional<std::string> execArgument(std::string_view argument);

// The whole file; EINVAL when a path cannot be written into it.
Result<std::string> autostartEntryText(const AutostartEntry& entry);

// Whether the entry's file is there.
bool autostartEnabled(const AutostartEntry& entry);

// Writes the entry (making its folder when missing, replacing the file
// atomically), or removes it; removing one that is not there succeeds.
Status setAutostartEnabled(const AutostartEntry& entry, bool enabled);

}  // namespace thermo
