#pragma once
// Section "[Log]" of the settings file, beside the program's six keys of
// "[General]", which it leaves alone:
//
//   Enabled        1 writes the log (default), 0 keeps the history in memory
//   Folder         where the month files go; empty for the default folder
//   KeepMonths     months kept besides the current one (default 24); older
//                  files go one a day, never on a doubtful clock (see
//                  log_retention.h); 0 keeps all
//   Width, Height  the history window's size (default 720 x 420)
//   Span           what the history window shows: 24 (hours) or 168
//
// Read once at start; the window's keys are written when the window closes or
// its span changes, each by its own atomic write of the file.

#include <string>

#include "state/result.h"

namespace thermo {

inline constexpr char kLogSection[] = "Log";

enum class Span { Day = 24, Week = 168 };

struct LogSettings {
    bool enabled = true;
    // As written in the file; empty for the default.
    std::string folder;
    int keepMonths = 24;
    int width = 720;
    int height = 420;
    Span span = Span::Day;
};

LogSettings loadLogSettings(const std::string& settingsPath);

// The folder the log goes to: the setting, or `defaultFolder` when empty. A
// relative setting is taken against the settings file's folder, so it means
// the same whatever directory the program was started from.
std::string logFolderOf(const LogSettings& settings, const std::string& settingsPath,
                        const std::string& defaultFolder);

// The history window's size and span.
Status saveWindowSettings(const std::string& settingsPath, const LogSettings& settings);

}  // namespace thermo
