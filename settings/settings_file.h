#pragma once
// The six settings kept between runs, in section "General" of the settings
// file, each key read or written by its own call, in this order:
//
//   "Left", "Top"    main window edges (defaults 221, 180)
//   "COM port"       the port to open at start-up (default 1; 0 for none)
//   "UI-View Path"   the weather file's path (default empty)
//   "Interval"       minutes between weather files (default 15)
//   "On Top"         Always on Top: on when the lowest byte is 1 (default 1)
//
// LoadSettings runs once while the main window is first shown, SaveSettings
// once while it closes; nothing else touches the file.

#include <string>

#include "settings/settings_location.h"
#include "settings/station_settings.h"
#include "state/result.h"
#include "state/window_state.h"

namespace thermo {

inline constexpr char kSettingsSection[] = "General";

struct SettingsWriteError {
    // For the error box: "Unable to write to " and the file's full path.
    std::string message;
    // The key whose write failed; the keys after it were not written.
    std::string key;
    // Why, for a detail line.
    SystemError reason;
};

// Reads the keys in order. A missing section or key, or a value that does
// not convert, gives the key's default; reading never fails. A missing file
// gives the defaults too, but with no port to open (firstStart).
StationSettings readSettings(const SettingsFile& file);

// Writes the keys in order, each as its own atomic rewrite of the file that
// changes only that key's line. The first key that cannot be written ends the
// save: the keys after it are not written and the file is as that key found
// it. With file.createDirectory the missing directories are made first.
Result<void, SettingsWriteError> writeSettings(const SettingsFile& file,
                                               const StationSettings& settings);

// Applies each value at once, in the keys' order: Left then Top move the
// window one edge at a time; COM port sets SavedPort; UI-View Path sets the
// output path; Interval is set as a programmatic value, so the field clamps
// it to 1..120; On Top sets the check mark to the opposite of the wanted
// state and runs MAlwaysonTop1Click, which flips it, applies it and shows
// the window.
void applySettings(const StationSettings& settings, WindowState& window);

// What the window holds now: its left and top, SavedPort, the output path,
// the interval field's value as it stands (not clamped), Always on Top.
StationSettings settingsOf(const WindowState& window);

// readSettings, then applySettings.
void LoadSettings(const SettingsFile& file, WindowState& window);
// writeSettings of settingsOf the window.
Result<void, SettingsWriteError> SaveSettings(const SettingsFile& file, const WindowState& window);

// Removes what writes killed half-way left behind: temporary files of ours
// beside the settings file and beside the weather file the output path names
// (see removeStaleTemporaries in state/atomic_file.h). Run at start, once the
// settings are loaded.
void removeStaleTemporaries(const SettingsFile& file, const WindowState& window);

}  // namespace thermo
