/*
 * Picks the one settings file the program uses and collects the process facts that the choice
 * rests on. The --settings value comes first, then a file beside the program if that directory is
 * not a system one and takes a new file, then the per-user configuration directory. The
 * environment and the writability test are passed in, so the choice itself asks nothing of the
 * process. Directories are not made here; the flag in the result leaves that to the save.
 */
#include "settings/settings_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace thermo {

namespace {

std::string joinPath(const std::string& directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    if (directory.back() == '/') return directory + std::string(name);
    return directory + "/" + std::string(name);
}

std::string homeFromPasswd() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_dir == nullptr)
        return {};
    // pw_dir points into the local buffer, so it is copied into the returned string before the
    // buffer goes.
    return result->pw_dir;
}

}  // namespace

SettingsEnvironment SettingsEnvironment::fromProcess() {
    SettingsEnvironment env;
    // Given a null buffer, glibc allocates the path with malloc, hence the free below; on failure
    // the directory stays empty.
    if (char* cwd = ::getcwd(nullptr, 0)) {
        env.currentDirectory = cwd;
        std::free(cwd);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        env.home = home;
    else
        env.home = homeFromPasswd();
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) env.xdgConfigHome = xdg;
    return env;
}

bool isDirectoryWritable(const std::string& directory) {
    const std::string dir = directory.empty() ? "." : directory;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string probe = joinPath(
            dir, ".ds18b20-probe-" + std::to_string(QRandomGenerator::global()->generate()));
        // O_EXCL refuses a name that exists, so the unlink below can remove only the file just
        // made.
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return true;
        }
        // Only a name clash is worth another random name; any other error is the answer.
        if (errno != EEXIST) return false;
    }
    return false;
}

std::optional<std::string> settingsOptionPath(std::string_view value,
                                              const std::string& currentDirectory) {
    if (value.empty()) return std::nullopt;
    if (value.front() == '/') return std::string(value);
    return joinPath(currentDirectory.empty() ? std::string("/") : currentDirectory, value);
}

bool isInstalledProgramDirectory(const std::string& programDir) {
    // The comparison is by exact text, so "/usr/bin/" has to lose its slash to match; symbolic
    // links are not followed.
    std::string dir = programDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    for (const char* system :
         {"/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin", "/usr/games", THERMO_INSTALL_BINDIR})
        if (dir == system) return true;
    return false;
}

SettingsFile locateSettingsFile(const std::string& programDir,
                                const SettingsEnvironment& environment,
                                const std::optional<std::string>& settingsOption,
                                const std::function<bool(const std::string&)>& directoryWritable) {
    if (settingsOption) {
        // An empty option value yields no path and falls through to the usual search.
        if (auto path = settingsOptionPath(*settingsOption, environment.currentDirectory))
            return {*path, false};
    }
    // An installed copy keeps its settings per user even where it could
    // write beside itself (root can write /usr/bin).
    if (!programDir.empty() && !isInstalledProgramDirectory(programDir) &&
        directoryWritable(programDir))
        return {joinPath(programDir, kSettingsFileName), false};

    // The XDG rule: a relative or empty $XDG_CONFIG_HOME is to be ignored.
    std::string configHome;
    if (environment.xdgConfigHome && !environment.xdgConfigHome->empty() &&
        environment.xdgConfigHome->front() == '/')
        configHome = *environment.xdgConfigHome;
    else if (!environment.home.empty())
        configHome = joinPath(environment.home, ".config");
    if (configHome.empty()) return {joinPath(programDir, kSettingsFileName), false};
    return {joinPath(joinPath(configHome, kSettingsDirectoryName), kSettingsFileName), true};
}

}  // namespace thermo
