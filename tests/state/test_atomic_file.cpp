// The one module that reads and replaces the program's files: what its two
// policies change, and what holds for both.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <string>

#include "state/atomic_file.h"
#include "tests/support/files.h"
#include "tests/support/other_user.h"

namespace thermo {
namespace {

using testing::readFile;
using testing::writeFile;

using Policy = AtomicWritePolicy;
// Both fallbacks are open here: a target that is no regular file, and a folder that refuses the
// rename, are written directly, so the file keeps its inode.
constexpr Policy kInPlace{Policy::NonRegular::WriteInPlace, Policy::ClosedFolder::WriteInPlace};
// The same two situations end in an error here, and the target stays as it was.
constexpr Policy kStrict{Policy::NonRegular::Refuse, Policy::ClosedFolder::Fail};

struct Scratch {
    // The folder and its contents go when the Scratch does, also after a failed ASSERT, which
    // returns from the test.
    QTemporaryDir dir;
    std::string file(const char* name) const { return dir.path().toStdString() + "/" + name; }
    // Hidden and system entries are listed too. Without them a leftover name with a leading dot, a
    // FIFO or a dangling link would be missed, and the checks for stray files would prove less.
    QStringList names() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

// Uses lstat, so a link put in place of the file would show up as a link. EXPECT is used because
// ASSERT cannot return from a function that yields a value.
struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(AtomicFile, ManyWritesLeaveOneFileWithTheLastContents) {
    Scratch s;
    const std::string target = s.file("report");
    for (int i = 0; i < 200; ++i) {
        const std::string contents = "report " + std::to_string(i) + "\r\n";
        // Even rounds use kStrict and odd ones kInPlace: for a regular file in a writable folder
        // both policies must give the same result.
        ASSERT_TRUE(writeFileAtomically(target, contents, i % 2 ? kInPlace : kStrict).ok());
        ASSERT_EQ(readFile(target), contents);
    }
    EXPECT_EQ(s.names(), QStringList{QStringLiteral("report")});
}

// The temporary file, seen as it is made: beside the target, by our naming
// scheme, and gone after the rename.
TEST(AtomicFile, TheTemporaryFileIsOursBesideTheTargetAndGoneAfterwards) {
    Scratch s;
    // Non-blocking, so that the read below returns an error instead of hanging when no event was
    // queued.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch must exist before the write. IN_CREATE alone is asked for because a rename reports
    // IN_MOVED_TO, so the first event is the creation of the temporary file.
    ASSERT_GE(::inotify_add_watch(watch, s.dir.path().toLocal8Bit().constData(), IN_CREATE), 0);
    ASSERT_TRUE(writeFileAtomically(s.file("wx.txt"), "report", kStrict).ok());
    // The bytes are read as an inotify_event below, which needs this alignment.
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    ::close(watch);
    ASSERT_GT(n, 0);
    const auto* event = reinterpret_cast<const inotify_event*>(buffer);
    // The name follows the fixed part of the event; len is 0 when there is none, and then name
    // must not be read.
    ASSERT_GT(event->len, 0u);
    EXPECT_TRUE(isTemporaryNameFor(event->name, "wx.txt")) << event->name;
    EXPECT_EQ(s.names(), QStringList{QStringLiteral("wx.txt")});
}

TEST(AtomicFile, TheOldFilesModeAndOwnerAreKept) {
    Scratch s;
    const std::string target = s.file("DS18B20.INI");
    writeFile(target, "old");
    // Set by chmod because the umask does not touch it, so the exact bits to be kept are known.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const bool root = testing::canActAsOtherUsers();
    // Giving a file to another user needs root, so the owner and group are checked only then; the
    // mode is checked in both cases.
    if (root) {
        ASSERT_EQ(::chown(target.c_str(), testing::kOrdinaryUser, testing::kOtherUser), 0);
    }
    ASSERT_TRUE(writeFileAtomically(target, "new", kStrict).ok());
    const struct stat st = statOf(target);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, testing::kOrdinaryUser);
        EXPECT_EQ(st.st_gid, testing::kOtherUser);
    }
    EXPECT_EQ(readFile(target), "new");
}

TEST(AtomicFile, WhatANonRegularTargetGetsIsThePolicys) {
    Scratch s;
    const std::string fifo = s.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Refused, and never replaced by a plain file.
    Status error = writeFileAtomically(fifo, "x", kStrict);
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().errnum, EINVAL);
    // Written in place: a FIFO nobody reads fails at once instead of hanging.
    error = writeFileAtomically(fifo, "x", kInPlace);
    ASSERT_FALSE(error.ok());
    // ENXIO is what a non-blocking open for writing gives on a FIFO without a reader.
    EXPECT_EQ(error.error().errnum, ENXIO);
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
    EXPECT_TRUE(writeFileAtomically("/dev/null", "x", kInPlace).ok());
    // A process running as root could really replace the device node, so its type is checked after
    // both policies.
    EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode));
    error = writeFileAtomically("/dev/null", "x", kStrict);
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().errnum, EINVAL);
    EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode));

    // Reading takes no policy: a FIFO is refused with the same EINVAL instead of being waited on.
    const Result<std::string> read = readWholeFile(fifo);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().errnum, EINVAL);
    EXPECT_EQ(s.names(), QStringList{QStringLiteral("fifo")});
}

// In a sticky shared folder only a file's owner may rename over it; another
// user who may write the file gets it in place, or the folder's refusal.
TEST(AtomicFile, ARenameTheFolderRefusesIsThePolicys) {
    if (!testing::canActAsOtherUsers()) GTEST_SKIP() << "running as an ordinary user needs root";
    for (const Policy policy : {kInPlace, kStrict}) {
        Scratch s;
        // World-writable and sticky: the ordinary user can create the temporary file here, but may
        // not rename it over a file owned by someone else.
        ASSERT_EQ(::chmod(s.dir.path().toLocal8Bit().constData(), 01777), 0);
        const std::string target = s.file("wx.txt");
        writeFile(target, "old");
        ASSERT_TRUE(testing::giveTo(target, testing::kOtherUser));
        // Write permission for everyone is what makes the in-place fallback possible for a user
        // who does not own the file.
        ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
        // Taken before the write: a rename would bring a new inode, while an in-place write and a
        // refusal both keep this one.
        const ino_t inode = statOf(target).st_ino;
        // The outcome comes back as one int: 0 for success, otherwise the errno of the failed
        // write.
        const int result = testing::runAsUser(testing::kOrdinaryUser, [&] {
            const Status written = writeFileAtomically(target, "new", policy);
            return written.ok() ? 0 : written.error().errnum;
        });
        const bool inPlace = policy.closedFolder == Policy::ClosedFolder::WriteInPlace;
        EXPECT_EQ(result, inPlace ? 0 : EPERM);
        EXPECT_EQ(readFile(target), inPlace ? "new" : "old");
        EXPECT_EQ(statOf(target).st_ino, inode);
        EXPECT_EQ(statOf(target).st_uid, testing::kOtherUser);
        // The temporary file must be gone under both policies, although the rename that normally
        // consumes it failed.
        EXPECT_EQ(s.names(), QStringList{QStringLiteral("wx.txt")});
    }
}

TEST(AtomicFile, PathsThatNameNoFile) {
    Scratch s;
    ASSERT_EQ(::mkdir(s.file("adir").c_str(), 0755), 0);
    struct Case {
        std::string path;
        int errnum;
    };
    const Case cases[] = {
        {"", ENOENT},
        {s.file("adir"), EISDIR},
        {s.file("adir/"), EISDIR},
        {s.file("missing/x"), ENOENT},
        {s.file("loop"), ELOOP},
    };
    // The link names itself, so resolving it never ends and gives ELOOP. It may be made after the
    // table, which holds only paths.
    ASSERT_EQ(::symlink("loop", s.file("loop").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Status written = writeFileAtomically(c.path, "x", kInPlace);
        ASSERT_FALSE(written.ok());
        const SystemError& error = written.error();
        EXPECT_EQ(error.errnum, c.errnum);
        EXPECT_NE(error.describe().find(c.path), std::string::npos) << error.describe();
        const Result<std::string> read = readWholeFile(c.path);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().errnum, c.errnum);
    }
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(s.names(), (QStringList{QStringLiteral("adir"), QStringLiteral("loop")}));
}

}  // namespace
}  // namespace thermo
