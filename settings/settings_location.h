#pragma once
// Where the settings file lives. A copy whose program directory the user can
// write keeps "DS18B20.INI" beside the executable (as in a build tree); an
// installed copy keeps it in $XDG_CONFIG_HOME/ds18b20-thermometer/ (by default
// ~/.config/ds18b20-thermometer/), whose directories are made on the first
// save. The command-line option --settings FILE names the file outright.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace thermo {

inline constexpr char kSettingsFileName[] = "DS18B20.INI";
inline constexpr char kSettingsDirectoryName[] = "ds18b20-thermometer";

struct SettingsFile {
    // Absolute path of the file.
    std::string path;
    // The directories leading to it are made when missing, on save.
    bool createDirectory = false;
};

// What the location depends on, taken from the process once at start.
struct SettingsEnvironment {
    std::string currentDirectory;
    std::string home;                          // $HOME, else the user's home
    std::optional<std::string> xdgConfigHome;  // $XDG_CONFIG_HOME when set

    static SettingsEnvironment fromProcess();
};

// Whether a new file can be made in `directory`: tried for real (a file is
// made and removed), since permission bits alone do not tell (read-only
// mounts, root, access control lists).
[[nodiscard]] bool isDirectoryWritable(const std::string& directory);

// Whether `programDir` is where installed programs live (the install prefix's
// bin directory, /usr/bin, /usr/local/bin, ...): such a copy never keeps its
// settings beside itself, whoever runs it.
bool isInstalledProgramDirectory(const std::string& programDir);

// The value of --settings made absolute against the current directory. An
// empty value names no file: nullopt, for the program to refuse.
[[nodiscard]] std::optional<std::string> settingsOptionPath(std::string_view value,
                                                            const std::string& currentDirectory);

// The file to use. `programDir` is the executable's directory (with or
// without the trailing separator); `settingsOption` the --settings value when
// given (relative values are taken against the current directory).
SettingsFile locateSettingsFile(
    const std::string& programDir, const SettingsEnvironment& environment,
    const std::optional<std::string>& settingsOption,
    const std::function<bool(const std::string&)>& directoryWritable = isDirectoryWritable);

}  // namespace thermo
