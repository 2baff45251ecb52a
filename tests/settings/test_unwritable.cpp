// Saving where the file cannot be written. The tests run as root in CI, where
// permission bits stop nothing, so each case uses a barrier that holds for
// root as well: a path through a regular file, a read-only bind mount in a
// private mount namespace, and a file-size limit. A plain read-only directory
// is tried too, where it does stop the user running the tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "settings/settings_file.h"
#include "tests/support/link_cases.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace thermo {
namespace {

using testing::TempDir;

const std::string kExisting =
    "; my settings\n[General]\nLeft=300\nTop=200\nCOM port=2\nUI-View Path=/home/ham/wx.txt\n"
    "Interval=10\nOn Top=0\n\n\n[Ports]\nCOM2=/dev/ttyUSB0\n";

struct Outcome {
    bool ran = false;  // false: the barrier could not be set up here
    std::string message, key;
    int errnum = 0;
};

// Runs `save` in a child process (so that a namespace or a limit stays
// there) and brings its result back through a pipe.
Outcome inChild(const std::function<bool()>& setUp,
                const std::function<Result<void, SettingsWriteError>()>& save) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string report = "-";
        if (setUp()) {
            const Result<void, SettingsWriteError> saved = save();
            report = saved.ok() ? std::string("ok")
                                : "E" + std::to_string(saved.error().reason.errnum) + "\n" +
                                      saved.error().key + "\n" + saved.error().message;
        }
        [[maybe_unused]] auto n = ::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    Outcome out;
    if (report == "-" || report.empty()) return out;
    out.ran = true;
    if (report == "ok") return out;
    const auto first = report.find('\n'), second = report.find('\n', first + 1);
    out.errnum = std::stoi(report.substr(1, first - 1));
    out.key = report.substr(first + 1, second - first - 1);
    out.message = report.substr(second + 1);
    return out;
}

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A private user and mount namespace in which `dir` is mounted read-only.
bool mountReadOnly(const std::string& dir) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    // The flags the mount already has are locked in a user namespace and
    // must be kept.
    struct statvfs vfs {};
    if (::statvfs(dir.c_str(), &vfs) != 0) return false;
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    if (vfs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
    if (vfs.f_flag & ST_NODEV) flags |= MS_NODEV;
    if (vfs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
    if (vfs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (vfs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (vfs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    if (::mount(nullptr, dir.c_str(), nullptr, flags, nullptr) != 0) return false;
    // Make sure the barrier holds before relying on it.
    const std::string probe = dir + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }
    return errno == EROFS;
}

struct UnwritableTest : ::testing::Test {
    TempDir tmp;
    std::string dir = tmp.file("program");
    SettingsFile file{dir + "/DS18B20.INI"};
    ThermometerState state;
    WindowState window{state};

    void SetUp() override {
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        TempDir::write(file.path, kExisting);
        window.setLeft(1);
        window.setTop(2);
        state.SavedPort = 3;
        window.setOutputPath("/tmp/new.txt");
    }
};

TEST_F(UnwritableTest, ADirectoryThatIsARegularFileFailsTheFirstKey) {
    const std::string notADirectory = tmp.file("program.bin");
    TempDir::write(notADirectory, "ELF");
    const SettingsFile inside{notADirectory + "/DS18B20.INI"};
    const Result<void, SettingsWriteError> saved = SaveSettings(inside, window);
    ASSERT_FALSE(saved.ok());
    const SettingsWriteError& error = saved.error();
    EXPECT_EQ(error.message, "Unable to write to " + inside.path);
    EXPECT_EQ(error.key, "Left");
    EXPECT_EQ(error.reason.errnum, ENOTDIR);
    EXPECT_FALSE(error.reason.describe().empty());
    EXPECT_EQ(TempDir::read(notADirectory), "ELF");
}

TEST_F(UnwritableTest, AReadOnlyMountFailsTheFirstKeyAndLeavesTheFileAsItWas) {
    const Outcome out =
        inChild([&] { return mountReadOnly(dir); }, [&] { return SaveSettings(file, window); });
    if (!out.ran) GTEST_SKIP() << "no user namespaces here to mount a directory read-only";
    EXPECT_EQ(out.message, "Unable to write to " + file.path);
    EXPECT_EQ(out.key, "Left");
    EXPECT_EQ(out.errnum, EROFS);
    EXPECT_EQ(TempDir::read(file.path), kExisting);
    EXPECT_EQ(TempDir::entries(dir), std::vector<std::string>{"DS18B20.INI"});
}

// Permission bits, as an ordinary user in a child process (root would pass
// them): a folder that may not be written (the file is never written in
// place), and a file its owner made read-only to freeze the settings, which
// stays as it is although the folder would allow a rename over it.
TEST_F(UnwritableTest, AReadOnlyFolderOrFileFailsTheFirstKeyAndStaysAsItWas) {
    if (!testing::canActAsOtherUsers()) GTEST_SKIP() << "running as an ordinary user needs root";
    struct Case {
        const char* what;
        mode_t dirMode, fileMode;
    };
    const Case cases[] = {
        {"read-only folder", 0555, 0644},
        {"read-only file", 0755, 0444},
        {"read-only folder and file", 0555, 0444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir::write(file.path, kExisting);
        ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
        for (const std::string& p : {dir, file.path})
            ASSERT_EQ(::chown(p.c_str(), testing::kOrdinaryUser, testing::kOrdinaryUser), 0);
        ASSERT_EQ(::chmod(file.path.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.dirMode), 0);
        const Outcome out = inChild([] { return testing::becomeUser(testing::kOrdinaryUser); },
                                    [&] { return SaveSettings(file, window); });
        ::chmod(dir.c_str(), 0755);
        ASSERT_TRUE(out.ran);
        EXPECT_EQ(out.message, "Unable to write to " + file.path);
        EXPECT_EQ(out.key, "Left");
        EXPECT_EQ(out.errnum, EACCES);
        EXPECT_EQ(TempDir::read(file.path), kExisting);
        EXPECT_EQ(TempDir::mode(file.path) & 07777, c.fileMode);
        EXPECT_EQ(TempDir::entries(dir), std::vector<std::string>{"DS18B20.INI"});
    }
}

TEST_F(UnwritableTest, SymbolicLinksAreFollowedOnlyWhereTheKernelWould) {
    testing::checkLinkCases([&](const std::string& path) {
        const Result<void, SettingsWriteError> saved = SaveSettings(SettingsFile{path}, window);
        if (saved.ok()) return 0;
        const SettingsWriteError& error = saved.error();
        if (error.reason.errnum == EACCES && error.message != "Unable to write to " + path)
            return 255;
        return error.reason.errnum;
    });
}

TEST_F(UnwritableTest, ALinkSwappedInWhileSavingIsNeverFollowed) {
    testing::checkSwappedLink(
        [&](const std::string& path) {
            const Result<void, SettingsWriteError> saved = SaveSettings(SettingsFile{path}, window);
            return saved.ok() ? 0 : saved.error().reason.errnum;
        },
        100);
}

// A write that fails part-way (here at a file-size limit, which binds root
// too) ends the save at that key: the keys before it are in the file, the
// file is as that key found it, the keys after it are not written, and no
// temporary file is left.
TEST_F(UnwritableTest, AKeyThatFailsEndsTheSaveAndLeavesTheFileAsItFoundIt) {
    ::unlink(file.path.c_str());
    window.setOutputPath(QString(200, QLatin1Char('p')));
    const rlim_t limit = 64;  // room for Left, Top and COM port, not the long path
    const Outcome out = inChild(
        [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit rl{limit, limit};
            return ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
        },
        [&] { return SaveSettings(file, window); });
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.message, "Unable to write to " + file.path);
    EXPECT_EQ(out.key, "UI-View Path");
    EXPECT_EQ(out.errnum, EFBIG);
    EXPECT_EQ(TempDir::read(file.path), "[General]\nLeft=1\nTop=2\nCOM port=3\n");
    EXPECT_EQ(TempDir::entries(dir), std::vector<std::string>{"DS18B20.INI"});
}

TEST_F(UnwritableTest, AFileThatCannotBeReadIsNotOverwritten) {
    // Writing over a file that could not be read would lose its contents.
    ::unlink(file.path.c_str());
    ASSERT_EQ(::mkdir(file.path.c_str(), 0755), 0);
    const Result<void, SettingsWriteError> saved = SaveSettings(file, window);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().key, "Left");
    EXPECT_EQ(saved.error().reason.errnum, EISDIR);
    EXPECT_TRUE(S_ISDIR(TempDir::mode(file.path)));
}

}  // namespace
}  // namespace thermo
