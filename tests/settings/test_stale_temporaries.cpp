// Temporary files that a write killed half-way left beside the settings file
// and the weather file are removed at start; nothing else is.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "state/atomic_file.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace thermo {
namespace {

using testing::TempDir;

void age(const std::string& path, std::time_t seconds) {
    const timespec times[2] = {{std::time(nullptr) - seconds, 0},
                               {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a kill in the middle of a write leaves: the process ends at a
// file-size limit (SIGXFSZ, not ignored here) with the temporary file half
// written.
std::vector<std::string> leftByAKilledWrite(const TempDir& tmp, const std::string& target) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Killed by SIGXFSZ in the write: there is no outcome to look at.
        (void)writeFileAtomically(target, "more than four bytes", AtomicWritePolicy{});
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<std::string> left;
    for (const std::string& name : tmp.entries())
        if (name != "DS18B20.INI" && name != "wx.txt") left.push_back(name);
    return left;
}

TEST(StaleTemporaries, OursOlderThanAnHourAreRemovedAtStart) {
    TempDir tmp;
    const SettingsFile file{tmp.file("DS18B20.INI")};
    const std::string weather = tmp.file("wx.txt");
    TempDir::write(file.path, "[General]\nLeft=1\n");
    TempDir::write(weather, "old report");

    const std::vector<std::string> killed = leftByAKilledWrite(tmp, file.path);
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_TRUE(isTemporaryNameFor(killed[0], "DS18B20.INI")) << killed[0];
    age(tmp.file(killed[0]), 2 * 3600);
    const std::vector<std::string> killedWeather = leftByAKilledWrite(tmp, weather);
    ASSERT_EQ(killedWeather.size(), 2u);
    const std::string weatherTemp =
        killedWeather[0] == killed[0] ? killedWeather[1] : killedWeather[0];
    age(tmp.file(weatherTemp), 3601 + 60);

    // Ours, but too fresh: a copy may be writing it right now.
    const std::string fresh = ".wx.txt.ds18b20-0123456789.tmp";
    TempDir::write(tmp.file(fresh), "x");
    age(tmp.file(fresh), 3000);
    // Names like ours that are not ours, each older than an hour.
    const std::vector<std::string> others = {
        ".wx.txt.ds18b20-012345678.tmp",    // one letter short
        ".wx.txt.ds18b20-0123456789.tmp~",  // an editor's backup
        ".wx.txt.ds18b20-01234567AB.tmp",   // capitals are never ours
        ".wx.txt.0123456789.tmp",           // another program's scheme
        ".other.ds18b20-0123456789.tmp",    // for another file
        "wx.txt.ds18b20-0123456789.tmp",    // not hidden
    };
    for (const std::string& name : others) {
        TempDir::write(tmp.file(name), "theirs");
        age(tmp.file(name), 2 * 3600);
    }
    // Our names, but a link, a folder, and another user's file.
    const std::string link = ".wx.txt.ds18b20-link000000.tmp";
    ASSERT_EQ(::symlink("wx.txt", tmp.file(link).c_str()), 0);
    age(tmp.file(link), 2 * 3600);
    const std::string folder = ".wx.txt.ds18b20-folder0000.tmp";
    ASSERT_EQ(::mkdir(tmp.file(folder).c_str(), 0700), 0);
    age(tmp.file(folder), 2 * 3600);
    std::vector<std::string> kept = others;
    kept.insert(kept.end(), {fresh, link, folder, "DS18B20.INI", "wx.txt"});
    if (testing::canActAsOtherUsers()) {
        const std::string theirs = ".wx.txt.ds18b20-theirs0000.tmp";
        TempDir::write(tmp.file(theirs), "theirs");
        ASSERT_TRUE(testing::giveTo(tmp.file(theirs), testing::kOrdinaryUser));
        age(tmp.file(theirs), 2 * 3600);
        kept.push_back(theirs);
    }
    std::sort(kept.begin(), kept.end());

    ThermometerState state;
    WindowState window(state);
    window.setOutputPath(QString::fromStdString(weather));
    removeStaleTemporaries(file, window);
    EXPECT_EQ(tmp.entries(), kept);
    EXPECT_EQ(TempDir::read(file.path), "[General]\nLeft=1\n");
    EXPECT_EQ(TempDir::read(weather), "old report");
}

TEST(StaleTemporaries, BesideTheFileALinkLeadsTo) {
    TempDir tmp;
    ASSERT_EQ(::mkdir(tmp.file("real").c_str(), 0755), 0);
    const std::string real = tmp.file("real/wx.txt");
    TempDir::write(real, "report");
    ASSERT_EQ(::symlink("real/wx.txt", tmp.file("wx.txt").c_str()), 0);
    const std::string stale = tmp.file("real/.wx.txt.ds18b20-abcdefghij.tmp");
    TempDir::write(stale, "half");
    age(stale, 2 * 3600);
    EXPECT_EQ(removeStaleTemporaries(tmp.file("wx.txt")), 1u);
    EXPECT_EQ(TempDir::entries(tmp.file("real")), std::vector<std::string>{"wx.txt"});
    // Neither a missing folder nor an empty path is a failure.
    EXPECT_EQ(removeStaleTemporaries(tmp.file("missing/wx.txt")), 0u);
    EXPECT_EQ(removeStaleTemporaries(""), 0u);
}

}  // namespace
}  // namespace thermo
