/*
 * Checks how the path of the settings file is chosen and what touching that path does to the disk.
 * The first tests pass a made-up environment and a canned writability answer into
 * locateSettingsFile, so their results don't depend on the machine. The later ones use real
 * temporary directories and the real process environment, ending with a load and two saves through
 * a located file. The createDirectory flag ties the halves together: it is expected only for the
 * per-user location, whose folders may not exist yet.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "tests/support/temp_dir.h"

namespace thermo {
namespace {

using testing::TempDir;

const auto writable = [](const std::string&) { return true; };
const auto readOnly = [](const std::string&) { return false; };

// An xdg of nullopt stands for an unset variable, which is distinct from one set to an empty
// string; the table below tries both.
SettingsEnvironment environment(std::optional<std::string> xdg) {
    return SettingsEnvironment{"/home/ham/work", "/home/ham", std::move(xdg)};
}

TEST(SettingsLocation, FollowsTheProgramDirectoryThenTheUsersConfigDirectory) {
    struct Case {
        const char* name;
        std::string programDir;
        std::optional<std::string> xdg;
        bool dirWritable;
        std::string path;
        bool createDirectory;
    };
    // The first row's "/x" has no effect because the program directory is writable. For
    // "/usr/bin/" with "/home/ham/.cfg", the application folder and file name are appended to that
    // base.
    const Case cases[] = {
        {"writable program directory", "/opt/thermo/bin/", "/x", true,
         "/opt/thermo/bin/DS18B20.INI", false},
        {"without the trailing separator", "/opt/thermo/bin", std::nullopt, true,
         "/opt/thermo/bin/DS18B20.INI", false},
        {"installed, XDG_CONFIG_HOME set", "/usr/bin/", "/home/ham/.cfg", false,
         "/home/ham/.cfg/ds18b20-thermometer/DS18B20.INI", true},
        {"installed, XDG_CONFIG_HOME unset", "/usr/bin/", std::nullopt, false,
         "/home/ham/.config/ds18b20-thermometer/DS18B20.INI", true},
        {"installed, XDG_CONFIG_HOME empty", "/usr/bin/", "", false,
         "/home/ham/.config/ds18b20-thermometer/DS18B20.INI", true},
        {"installed, XDG_CONFIG_HOME relative (ignored)", "/usr/bin/", "cfg", false,
         "/home/ham/.config/ds18b20-thermometer/DS18B20.INI", true},
        // root can write /usr/bin, yet an installed copy keeps settings per user
        {"installed, directory writable", "/usr/bin/", std::nullopt, true,
         "/home/ham/.config/ds18b20-thermometer/DS18B20.INI", true},
        {"installed under /usr/local", "/usr/local/bin", std::nullopt, true,
         "/home/ham/.config/ds18b20-thermometer/DS18B20.INI", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unary plus turns each captureless lambda into a plain function pointer; the two
        // closure types differ, so the conditional would not compile without it.
        const auto check = c.dirWritable ? +writable : +readOnly;
        const SettingsFile file =
            locateSettingsFile(c.programDir, environment(c.xdg), std::nullopt, check);
        EXPECT_EQ(file.path, c.path);
        EXPECT_EQ(file.createDirectory, c.createDirectory);
    }
}

TEST(SettingsLocation, TheSettingsOptionNamesTheFileOutright) {
    struct Case {
        const char* value;
        std::string path;
    };
    // Relative values are joined to the working directory as text, without resolving dots:
    // "../other/s.ini" keeps its ".." after "/home/ham/work/".
    const Case cases[] = {
        {"/srv/wx/second.ini", "/srv/wx/second.ini"},
        {"second.ini", "/home/ham/work/second.ini"},
        {"../other/s.ini", "/home/ham/work/../other/s.ini"},
        {"./DS18B20.INI", "/home/ham/work/./DS18B20.INI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Both answers must give the same path, since an explicit file bypasses the writability
        // check and XDG_CONFIG_HOME alike.
        for (const auto check : {+writable, +readOnly}) {
            const SettingsFile file =
                locateSettingsFile("/usr/bin/", environment("/x"), std::string(c.value), check);
            EXPECT_EQ(file.path, c.path);
            EXPECT_FALSE(file.createDirectory);
        }
        EXPECT_EQ(settingsOptionPath(c.value, "/home/ham/work"), c.path);
    }
    EXPECT_EQ(settingsOptionPath("", "/home/ham/work"), std::nullopt);
}

TEST(SettingsLocation, WritabilityIsTriedForRealAndLeavesNothingBehind) {
    TempDir tmp;
    EXPECT_TRUE(isDirectoryWritable(tmp.path()));
    EXPECT_TRUE(isDirectoryWritable(tmp.path() + "/"));
    // This has to come before the file below is created, as it expects no entries after two
    // successful probes.
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
    TempDir::write(tmp.file("file"), "x");
    EXPECT_FALSE(isDirectoryWritable(tmp.file("file")));
    EXPECT_FALSE(isDirectoryWritable(tmp.file("missing")));
    EXPECT_FALSE(isDirectoryWritable("/proc"));  // not even for root
}

TEST(SettingsLocation, TheProcessEnvironmentIsRead) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    const std::optional<std::string> saved =
        oldXdg ? std::optional<std::string>(oldXdg) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    const SettingsEnvironment env = SettingsEnvironment::fromProcess();
    EXPECT_EQ(env.xdgConfigHome, "/tmp/xdg-test");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsEnvironment::fromProcess().xdgConfigHome, std::nullopt);
    // If the variable was unset at the start, the unsetenv above has already restored that.
    if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    // With a null buffer and size 0, glibc allocates the result, so it must be freed here.
    char* cwd = ::getcwd(nullptr, 0);
    EXPECT_EQ(env.currentDirectory, cwd);
    std::free(cwd);
    EXPECT_FALSE(env.home.empty());
}

TEST(SettingsLocation, TheUsersConfigDirectoryIsMadeOnSave) {
    TempDir tmp;
    const SettingsFile file = locateSettingsFile(
        "/usr/bin/", SettingsEnvironment{"/", tmp.path(), std::nullopt}, std::nullopt, readOnly);
    // Fatal on mismatch, so the saves below never write to an unexpected place.
    ASSERT_EQ(file.path, tmp.path() + "/.config/ds18b20-thermometer/DS18B20.INI");
    ThermometerState state;
    WindowState window{state};
    LoadSettings(file, window);  // reading makes nothing
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
    ASSERT_TRUE(SaveSettings(file, window).ok());
    // The mask drops the file type bits, leaving permissions; both newly made levels must be open
    // to the owner alone.
    EXPECT_EQ(TempDir::mode(tmp.path() + "/.config") & 0777, 0700u);
    EXPECT_EQ(TempDir::mode(tmp.path() + "/.config/ds18b20-thermometer") & 0777, 0700u);
    EXPECT_NE(TempDir::read(file.path).find("On Top=1"), std::string::npos);
    // A second save finds the directories in place.
    ASSERT_TRUE(SaveSettings(file, window).ok());
}

}  // namespace
}  // namespace thermo
