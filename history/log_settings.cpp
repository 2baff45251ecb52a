#include "history/log_settings.h"

#include <algorithm>

#include "settings/ini_file.h"

namespace thermo::history {

namespace {

constexpr char kEnabled[] = "Enabled";
constexpr char kFolder[] = "Folder";
constexpr char kKeepMonths[] = "KeepMonths";
constexpr char kWidth[] = "Width";
constexpr char kHeight[] = "Height";
constexpr char kSpan[] = "Span";

// Large enough for the chart's labels, small enough for any screen.
int sizeWithin(int value, int fallback, int low, int high) {
    if (value <= 0) return fallback;
    return std::clamp(value, low, high);
}

}  // namespace

LogSettings loadLogSettings(const std::string& path) {
    const LogSettings defaults;
    LogSettings s;
    s.enabled = ini::readInteger(path, kLogSection, kEnabled, 1) != 0;
    s.folder = ini::readString(path, kLogSection, kFolder, "");
    s.keepMonths = ini::readInteger(path, kLogSection, kKeepMonths, defaults.keepMonths);
    s.width = sizeWithin(ini::readInteger(path, kLogSection, kWidth, defaults.width),
                         defaults.width, 360, 8192);
    s.height = sizeWithin(ini::readInteger(path, kLogSection, kHeight, defaults.height),
                          defaults.height, 240, 8192);
    s.span = ini::readInteger(path, kLogSection, kSpan, 24) == 168 ? Span::Week : Span::Day;
    return s;
}

std::string logFolderOf(const LogSettings& settings, const std::string& settingsPath,
                        const std::string& defaultFolder) {
    if (settings.folder.empty()) return defaultFolder;
    if (settings.folder.front() == '/') return settings.folder;
    const auto slash = settingsPath.rfind('/');
    if (slash == std::string::npos) return settings.folder;
    return settingsPath.substr(0, slash + 1) + settings.folder;
}

std::optional<SystemError> saveWindowSettings(const std::string& path, const LogSettings& s) {
    if (auto e = ini::writeInteger(path, kLogSection, kWidth, s.width)) return e;
    if (auto e = ini::writeInteger(path, kLogSection, kHeight, s.height)) return e;
    return ini::writeInteger(path, kLogSection, kSpan, static_cast<int>(s.span));
}

}  // namespace thermo::history
