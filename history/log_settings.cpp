/*
 * Turns the log's section of the settings file into a LogSettings and writes the window's part of
 * it back. Loading replaces or clamps unusable window sizes, so callers get a usable size whatever
 * the file says. The folder stays as written until logFolderOf resolves it.
 */
#include "history/log_settings.h"

#include <algorithm>

#include "settings/ini_section.h"

namespace thermo {

namespace {

constexpr char kEnabled[] = "Enabled";
constexpr char kFolder[] = "Folder";
constexpr char kKeepMonths[] = "KeepMonths";
constexpr char kWidth[] = "Width";
constexpr char kHeight[] = "Height";
constexpr char kSpan[] = "Span";

// Large enough for the chart's labels, small enough for any screen.
int sizeWithin(int value, int fallback, int low, int high) {
    // Zero and negative sizes mean unset and take the fallback; others are clamped, so a width of
    // 100 becomes 360.
    if (value <= 0) return fallback;
    return std::clamp(value, low, high);
}

}  // namespace

LogSettings loadLogSettings(const std::string& path) {
    const LogSettings defaults;
    const ini::Section log(path, kLogSection);
    LogSettings s;
    s.enabled = log.integer(kEnabled, 1) != 0;
    s.folder = log.text(kFolder, "");
    s.keepMonths = log.integer(kKeepMonths, defaults.keepMonths);
    s.width = sizeWithin(log.integer(kWidth, defaults.width), defaults.width, 360, 8192);
    s.height = sizeWithin(log.integer(kHeight, defaults.height), defaults.height, 240, 8192);
    // Any value other than 168 falls back to the day.
    s.span = log.integer(kSpan, 24) == 168 ? Span::Week : Span::Day;
    return s;
}

std::string logFolderOf(const LogSettings& settings, const std::string& settingsPath,
                        const std::string& defaultFolder) {
    if (settings.folder.empty()) return defaultFolder;
    if (settings.folder.front() == '/') return settings.folder;
    const auto slash = settingsPath.rfind('/');
    if (slash == std::string::npos) return settings.folder;
    // The slash is kept: "/etc/app/log.ini" with the setting "data" gives "/etc/app/data".
    // Settings path without a slash leave the folder relative to the working directory.
    return settingsPath.substr(0, slash + 1) + settings.folder;
}

Status saveWindowSettings(const std::string& path, const LogSettings& s) {
    const ini::Section log(path, kLogSection);
    // Only the window's three keys are handed over, so the folder, KeepMonths and Enabled are not
    // written from here.
    const Result<void, ini::KeyWriteError> saved =
        log.write({{kWidth, s.width}, {kHeight, s.height}, {kSpan, static_cast<int>(s.span)}});
    if (!saved.ok()) return saved.error().reason;
    return success();
}

}  // namespace thermo
