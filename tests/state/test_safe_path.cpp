// Walking a path name by name: the odd paths the kernel resolves in its own
// way, which the walk must resolve the same way (a "..", a link to a
// folder, a loop of links, a file where a folder should be), and reads that
// stay bounded whatever lies at the path.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <string>

#include "state/safe_path.h"
#include "tests/support/files.h"

namespace thermo {
namespace {

struct Scratch {
    QTemporaryDir dir;
    std::string root = dir.path().toStdString();
    std::string operator/(const std::string& name) const { return root + "/" + name; }
};

TEST(SafePath, ResolvesAsTheKernelDoes) {
    Scratch s;
    ::mkdir((s / "a").c_str(), 0755);
    ::mkdir((s / "a/b").c_str(), 0755);
    ::mkdir((s / "c").c_str(), 0755);
    testing::writeFile(s / "a/b/file", "in b\n");
    testing::writeFile(s / "a/file", "in a\n");
    testing::writeFile(s / "c/file", "in c\n");
    ::symlink("a/b", (s / "tob").c_str());
    ::symlink("loop2", (s / "loop1").c_str());
    ::symlink("loop1", (s / "loop2").c_str());
    ::symlink("c/file", (s / "tofile").c_str());
    struct Case {
        const char* path;
        int errnum;            // 0: read
        const char* contents;  // when read
    };
    const Case cases[] = {
        {"a/b/file", 0, "in b\n"},
        {"a/b/../file", 0, "in a\n"},
        {"./a/./b//file", 0, "in b\n"},
        // ".." after a followed link is the parent of where the link led.
        {"tob/../file", 0, "in a\n"},
        {"tofile", 0, "in c\n"},
        {"loop1", ELOOP, nullptr},
        {"loop1/file", ELOOP, nullptr},
        {"a/file/x", ENOTDIR, nullptr},
        {"a/missing/file", ENOENT, nullptr},
        {"a/b/", EISDIR, nullptr},
        {"a/b", EISDIR, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<std::string> read = readRegularFile(s / c.path, 1024);
        if (c.errnum == 0) {
            ASSERT_TRUE(read.ok()) << read.error().describe();
            EXPECT_EQ(*read, c.contents);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().errnum, c.errnum) << read.error().describe();
        }
    }
}

TEST(SafePath, ReadsStayBoundedAndNeverWait) {
    Scratch s;
    testing::writeFile(s / "big", std::string(4096, 'x'));
    ::mkfifo((s / "fifo").c_str(), 0644);
    ::symlink("/dev/zero", (s / "zero").c_str());
    struct Case {
        const char* name;
        int errnum;
    };
    for (const Case& c : {Case{"big", EFBIG}, Case{"fifo", EINVAL}, Case{"zero", EINVAL}}) {
        SCOPED_TRACE(c.name);
        const Result<std::string> read = readRegularFile(s / c.name, 4095);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().errnum, c.errnum);
    }
    EXPECT_TRUE(readRegularFile(s / "big", 4096).ok());
}

TEST(SafePath, FoldersMadeOnTheWayWhenAsked) {
    Scratch s;
    ::mkdir((s / "real").c_str(), 0755);
    ::symlink("real", (s / "via").c_str());
    Result<UniqueFd> opened = openRegularFile(s / "via/x/y/file", O_WRONLY | O_APPEND | O_CREAT,
                                              0644, WalkOptions{true, 0700});
    ASSERT_TRUE(opened.ok()) << opened.error().describe();
    struct stat st {};
    ASSERT_EQ(::stat((s / "real/x/y").c_str(), &st), 0);
    EXPECT_EQ(
        st.st_mode & 0777, 0700 & ~[] {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
    EXPECT_EQ(::access((s / "real/x/y/file").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace thermo
