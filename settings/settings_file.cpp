#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "settings/ini_section.h"
#include "state/atomic_file.h"
#include "state/safe_path.h"

namespace thermo {

namespace {

constexpr ini::IntegerKey kLeft{"Left", 221};
constexpr ini::IntegerKey kTop{"Top", 180};
constexpr ini::IntegerKey kComPort{"COM port", 1};
constexpr char kOutputPath[] = "UI-View Path";
constexpr ini::IntegerKey kInterval{"Interval", 15};
constexpr ini::IntegerKey kOnTop{"On Top", 1};
constexpr char kName[] = "Name";

bool fileMissing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string fullPath(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

// mkdir -p for the per-user location; new directories are private to the
// user, as the desktop's configuration directories are. The folders on the
// way are walked as the file itself is (state/safe_path.h): a link another
// user put in a shared sticky folder is not followed.
Status makeDirectories(const std::string& filePath) {
    const auto slash = filePath.rfind('/');
    if (slash == std::string::npos || slash == 0) return success();
    Result<UniqueFd> made =
        openFolderSafely(AT_FDCWD, filePath.substr(0, slash), WalkOptions{true, 0700}, filePath);
    if (!made.ok()) return made.error();
    return success();
}

// A path's bytes as text, the same at every load so that a save writes back
// what was read: a leading U+FEFF is part of the name (dropped as a
// byte-order mark, it would be lost at the next save), and a broken sequence
// at the end is U+FFFD like any other (not held back for bytes to come).
QString pathText(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

StationSettings readSettings(const SettingsFile& file) {
    const ini::Section general(file.path, kSettingsSection);
    StationSettings settings;
    if (fileMissing(file.path)) {
        // Opening a tty raises DTR, which may key a transmitter: nothing is
        // opened before the user says which port the adapter is on.
        settings.firstStart = true;
        settings.savedPort = 0;
        return settings;
    }
    settings.left = general.integer(kLeft);
    settings.top = general.integer(kTop);
    settings.savedPort = general.integer(kComPort);
    settings.outputPath = pathText(general.text(kOutputPath, ""));
    settings.interval = general.integer(kInterval);
    settings.alwaysOnTop = (static_cast<std::uint32_t>(general.integer(kOnTop)) & 0xFFu) == 1u;
    settings.name = pathText(general.text(kName, "")).trimmed();
    return settings;
}

Result<void, SettingsWriteError> writeSettings(const SettingsFile& file,
                                               const StationSettings& settings) {
    const std::string& path = file.path;
    auto failure = [&](const std::string& key, SystemError reason) {
        return SettingsWriteError{"Unable to write to " + fullPath(path), key, std::move(reason)};
    };
    if (file.createDirectory) {
        if (Status made = makeDirectories(fullPath(path)); !made.ok())
            return failure(std::string(kLeft.name), made.error());
    }

    const QByteArray outputPath = settings.outputPath.toUtf8();
    const ini::Section general(path, kSettingsSection);
    const Result<void, ini::KeyWriteError> saved = general.write({
        {kLeft, settings.left},
        {kTop, settings.top},
        {kComPort, settings.savedPort},
        {kOutputPath,
         std::string(outputPath.constData(), static_cast<std::size_t>(outputPath.size()))},
        {kInterval, settings.interval},
        {kOnTop, settings.alwaysOnTop ? 1 : 0},
    });
    if (!saved.ok()) return failure(saved.error().key, saved.error().reason);
    return success();
}

void applySettings(const StationSettings& settings, WindowState& window) {
    window.setLeft(settings.left);
    window.setTop(settings.top);
    window.thermometer().SavedPort = settings.savedPort;
    window.setOutputPath(settings.outputPath);
    window.setIntervalValue(settings.interval);
    // The click flips the mark, so it is set to the opposite first.
    window.setAlwaysOnTopChecked(!settings.alwaysOnTop);
    window.MAlwaysonTop1Click();
}

StationSettings settingsOf(const WindowState& window) {
    StationSettings settings;
    settings.left = window.left();
    settings.top = window.top();
    settings.savedPort = window.thermometer().SavedPort;
    settings.outputPath = window.outputPath();
    settings.interval = window.intervalValue();
    settings.alwaysOnTop = window.alwaysOnTopChecked();
    return settings;
}

void LoadSettings(const SettingsFile& file, WindowState& window) {
    applySettings(readSettings(file), window);
}

Result<void, SettingsWriteError> SaveSettings(const SettingsFile& file, const WindowState& window) {
    return writeSettings(file, settingsOf(window));
}

void removeStaleTemporaries(const SettingsFile& file, const WindowState& window) {
    removeStaleTemporaries(file.path);
    const QString& output = window.outputPath();
    // Named as the weather file's writer names it; a NUL there names no file.
    if (!output.isEmpty() && !output.contains(QChar(u'\0')))
        removeStaleTemporaries(QFile::encodeName(output).toStdString());
}

}  // namespace thermo
