/*
 * Checks the two-line report that WeatherFile puts on disk, and what is left there when the write
 * fails. A test sets the output path in a WindowState, calls WriteWeatherFile with a sign and
 * tenths of a degree Celsius, and then looks at the returned IoError, the file's bytes and, often,
 * the folder's listing, where a leftover temporary file would show. The time comes from a scripted
 * clock, so the expected text is fixed. Tests that need another user or a resource limit run the
 * write in a child process and bring its outcome back as an exit code. Two further tests check how
 * errno values become codes and message texts, without touching a file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>

#include "measure/io_error.h"
#include "measure/weather_file.h"
#include "tests/measure/measure_fixture.h"
#include "tests/support/link_cases.h"
#include "tests/support/other_user.h"

namespace thermo {
namespace {

using thermo::testing::canActAsOtherUsers;
using thermo::testing::checkLinkCases;
using thermo::testing::checkSwappedLink;
using thermo::testing::entriesOf;
using thermo::testing::kOrdinaryUser;
using thermo::testing::kOtherUser;
using thermo::testing::readFile;
using thermo::testing::runAsUser;
using thermo::testing::ScriptedWallClock;
using thermo::testing::writeFile;

// What write25() gives with the scripted clock's default time: 250 tenths are 25.0 degC, and 25 *
// 9 / 5 + 32 = 77 degF, padded to three places as "077". Each line ends in CR LF, 36 bytes in all.
constexpr const char* kReport = "Mar 09 2005 09:05\r\n.../...g...t077\r\n";
// Differs from kReport in date, time and temperature, so a report partly overwritten matches
// neither.
constexpr const char* kOldReport = "Jan 01 2000 12:00\r\n.../...g...t050\r\n";

// One writer with all it depends on. The order of the members matters: window is built from state,
// and file from window and clock, so each must be declared after what it refers to. The temporary
// folder goes away with the bench.
struct FileBench {
    ThermometerState state;
    WindowState window{state};
    ScriptedWallClock clock;
    WeatherFile file{window, clock};
    QTemporaryDir dir;

    std::string path(const QString& name = QStringLiteral("wx.txt")) const {
        return QDir(dir.path()).filePath(name).toStdString();
    }
    void writeTo(const std::string& p) { window.setOutputPath(QString::fromStdString(p)); }
    // Gives the sign and the size apart: false and 250 mean +25.0 degC. The target is whatever
    // writeTo() or setOutputPath() set last.
    Result<void, IoError> write25() { return file.WriteWeatherFile(false, 250); }
};

// Runs `body` in a child process, so that limits set there stay there.
// Returns the child's exit code.
int runInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    // _exit skips the destructors of the parent's objects copied by fork; with a normal exit path
    // the child could remove the temporary folder the parent still has to inspect. Only the low
    // eight bits of the result reach the parent, so body must return 0 to 255.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal's number, as in a shell, so it does not
    // pass for a success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(WeatherFile, WritesTheTwoLinesExactly) {
    FileBench t;
    t.writeTo(t.path());
    EXPECT_TRUE(t.write25().ok());
    EXPECT_EQ(readFile(t.path()), kReport);
    EXPECT_EQ(t.clock.reads, 2);

    t.clock.then = {2006, 1, 1, 0, 0, 0};
    // -55.0 degC is -99 + 32 = -67 degF; the minus sign takes the first of the three places,
    // giving "t-67".
    EXPECT_TRUE(t.file.WriteWeatherFile(true, 550).ok());
    EXPECT_EQ(readFile(t.path()), "Jan 01 2006 00:00\r\n.../...g...t-67\r\n");
    EXPECT_EQ(entriesOf(t.dir.path()), QStringList{QStringLiteral("wx.txt")});
}

TEST(WeatherFile, ReadsTheClockTwiceDateFirst) {
    FileBench t;
    t.writeTo(t.path());
    // The two reads fall on either side of midnight. The date comes from the first, Dec 31 2005,
    // and the hour and minute from the second, 00:00, so the report names a moment almost a day
    // before either read. A single read, or the other order, would give a different text.
    t.clock.queue = {{2005, 12, 31, 23, 59, 59}, {2006, 1, 1, 0, 0, 1}};
    ASSERT_TRUE(t.file.WriteWeatherFile(false, 0).ok());
    EXPECT_EQ(readFile(t.path()), "Dec 31 2005 00:00\r\n.../...g...t032\r\n");
}

TEST(WeatherFile, EmptyPathTouchesNothing) {
    FileBench t;
    EXPECT_TRUE(t.write25().ok());
    // An empty path counts as success and returns before the clock is read.
    EXPECT_EQ(t.clock.reads, 0);
    EXPECT_TRUE(entriesOf(t.dir.path()).isEmpty());
}

TEST(WeatherFile, PathIsTakenAsItStands) {
    FileBench t;
    ASSERT_TRUE(QDir(t.dir.path()).mkdir(QStringLiteral("sub")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(t.dir.path()));

    // Relative to the current directory, and not trimmed: a trailing space
    // is part of the name.
    t.window.setOutputPath(QStringLiteral("sub/wx.txt"));
    EXPECT_TRUE(t.write25().ok());
    t.window.setOutputPath(QStringLiteral("wx.txt "));
    EXPECT_TRUE(t.write25().ok());
    // The current directory belongs to the whole process, so it is put back before the results are
    // checked. The writes above use EXPECT, which does not leave the test, so a failed write
    // cannot skip this line.
    QDir::setCurrent(before);

    EXPECT_EQ(readFile(t.path(QStringLiteral("sub/wx.txt"))), kReport);
    EXPECT_EQ(readFile(t.path(QStringLiteral("wx.txt "))), kReport);
    EXPECT_EQ(entriesOf(t.dir.path()),
              (QStringList{QStringLiteral("sub"), QStringLiteral("wx.txt ")}));
    EXPECT_EQ(entriesOf(t.dir.path() + QStringLiteral("/sub")),
              QStringList{QStringLiteral("wx.txt")});
}

TEST(WeatherFile, ReplacingKeepsModeAndFollowsALink) {
    FileBench t;
    const std::string real = t.path(QStringLiteral("real.txt"));
    const std::string link = t.path(QStringLiteral("link.txt"));
    writeFile(real, kOldReport);
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // The link's target is relative, so it must be resolved from the link's own folder and not
    // from the current directory.
    ASSERT_EQ(symlink("real.txt", link.c_str()), 0);

    t.writeTo(link);
    ASSERT_TRUE(t.write25().ok());

    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report the regular file even
    // if the link were intact.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link must stay a link";
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(real), kReport);
    EXPECT_EQ(entriesOf(t.dir.path()),
              (QStringList{QStringLiteral("link.txt"), QStringLiteral("real.txt")}));
}

TEST(IoError, CodesAndMessagesByErrno) {
    struct Case {
        int errnum;
        int code;
        const char* boxText;
    };
    // The code alone can be ambiguous: EIO and a refused access both give 5, and only the text
    // tells them apart. Hence both are checked, along with the errno kept in cause.
    const Case cases[] = {
        {ENOENT, 2, "File not found."},
        {EINVAL, 3, "Invalid filename."},
        {ENAMETOOLONG, 3, "Invalid filename."},
        {EMFILE, 4, "Too many open files."},
        {ENFILE, 4, "Too many open files."},
        {EACCES, 5, "File access denied."},
        {EPERM, 5, "File access denied."},
        {EROFS, 5, "File access denied."},
        {ENOSPC, 101, "Disk full."},
        // Other errno values keep their own number and never borrow a
        // table message: EIO is 5 on Linux.
        {EIO, EIO, "I/O error 5."},
        {EISDIR, EISDIR, "I/O error 21."},
        {EDQUOT, EDQUOT, "I/O error 122."},
        {E2BIG, E2BIG, "I/O error 7."},
        // Nor do they meet the table's codes of failed reads.
        {ENETDOWN, 100, "I/O error 100."},
        {EISCONN, 106, "I/O error 106."},
    };
    for (const Case& c : cases) {
        const IoError error = ioErrorFromSystem(systemErrorFromErrno(c.errnum, "create x"));
        EXPECT_EQ(error.code, c.code) << c.boxText;
        EXPECT_EQ(error.boxText(), QString::fromLatin1(c.boxText));
        EXPECT_EQ(error.cause.errnum, c.errnum);
    }
}

// The last character is compared with '.', 0x2E: 'k' and '5' sort after it and get a stop, while
// '-' (0x2D) and '!' (0x21) sort before it and do not. An empty text stays empty.
TEST(IoError, FinalStopOnlyAfterCharactersSortingAfterIt) {
    EXPECT_EQ(withFinalStop(QStringLiteral("Disk full")), QStringLiteral("Disk full."));
    EXPECT_EQ(withFinalStop(QStringLiteral("I/O error 5")), QStringLiteral("I/O error 5."));
    EXPECT_EQ(withFinalStop(QStringLiteral("a/")), QStringLiteral("a/."));  // '/' sorts after '.'
    EXPECT_EQ(withFinalStop(QStringLiteral("done.")), QStringLiteral("done."));
    EXPECT_EQ(withFinalStop(QStringLiteral("what-")), QStringLiteral("what-"));
    EXPECT_EQ(withFinalStop(QStringLiteral("stop!")), QStringLiteral("stop!"));
    EXPECT_EQ(withFinalStop(QString()), QString());
}

// Each failure leaves the previous report exactly as it was, and no
// temporary file behind.
TEST(WeatherFile, FailuresLeaveThePreviousReport) {
    FileBench t;
    writeFile(t.path(), kOldReport);
    ASSERT_TRUE(QDir(t.dir.path()).mkdir(QStringLiteral("adir")));

    struct Case {
        QString path;
        int code;
        const char* boxText;
    };
    // The 300-letter name exceeds the usual limit of 255 bytes for one name. The path with a NUL
    // inside must be refused whole: cut at the NUL it would name wx.txt, and the old report would
    // be overwritten.
    const Case cases[] = {
        {t.dir.path() + QStringLiteral("/missing/wx.txt"), 2, "File not found."},
        {t.dir.path() + QStringLiteral("/adir"), EISDIR, "I/O error 21."},
        {t.dir.path() + QStringLiteral("/adir/"), EISDIR, "I/O error 21."},
        {t.dir.path() + QStringLiteral("/wx.txt/x"), ENOTDIR, "I/O error 20."},
        {t.dir.path() + QLatin1Char('/') + QString(300, QLatin1Char('n')), 3, "Invalid filename."},
        {t.dir.path() + QStringLiteral("/wx.txt") + QChar(u'\0') + QStringLiteral("x"), 3,
         "Invalid filename."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boxText);
        t.window.setOutputPath(c.path);
        const Result<void, IoError> written = t.write25();
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code, c.code);
        EXPECT_EQ(written.error().boxText(), QString::fromLatin1(c.boxText));
        EXPECT_FALSE(written.error().cause.describe().empty());
    }
    // Nothing restores the report between the cases, so damage done by any of them shows here.
    EXPECT_EQ(readFile(t.path()), kOldReport);
    EXPECT_EQ(entriesOf(t.dir.path()),
              (QStringList{QStringLiteral("adir"), QStringLiteral("wx.txt")}));
    EXPECT_TRUE(entriesOf(t.dir.path() + QStringLiteral("/adir")).isEmpty());
}

// Tried as an ordinary user in a child process: root would pass every check.
// Where the folder refuses the temporary file or the rename but the report
// itself may be written, it is written in place (the same file, emptied and
// written); a report that may not be written is refused and left as it was.
TEST(WeatherFile, AClosedFolderGetsTheReportInPlaceAndAReadOnlyReportIsRefused) {
    if (!canActAsOtherUsers()) GTEST_SKIP() << "running as an ordinary user needs root";
    struct Case {
        const char* what;
        mode_t folderMode;
        std::optional<mode_t> fileMode;  // no report yet without one
        uid_t fileOwner;                 // the writer, or another user
        int code;
    };
    // In the sticky folder the writer may not rename over another user's file, but mode 0666 lets
    // it write into that file. In the 0777 folder a rename would succeed even over a read-only
    // report, so the refusal there shows that the report's own mode is respected.
    const Case cases[] = {
        {"read-only folder, writable report", 0555, 0666, kOtherUser, 0},
        {"own folder made read-only, own report", 0555, 0644, kOrdinaryUser, 0},
        {"sticky shared folder, another user's writable report", 01777, 0666, kOtherUser, 0},
        {"read-only folder, read-only report", 0555, 0444, kOrdinaryUser, 5},
        {"writable folder, read-only report", 0777, 0444, kOrdinaryUser, 5},
        {"read-only folder, no report yet", 0555, std::nullopt, kOrdinaryUser, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBench t;
        // QTemporaryDir creates its folder for the owner alone; without this the ordinary user
        // could not even reach the station folder.
        ASSERT_EQ(chmod(t.dir.path().toLocal8Bit().constData(), 0755), 0);
        const std::string folder = t.path(QStringLiteral("station"));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string target = folder + "/wx.txt";
        ino_t inode = 0;
        if (c.fileMode) {
            writeFile(target, kOldReport);
            ASSERT_EQ(chown(target.c_str(), c.fileOwner, c.fileOwner), 0);
            ASSERT_EQ(chmod(target.c_str(), *c.fileMode), 0);
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            inode = st.st_ino;
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        t.writeTo(target);

        const int code = runAsUser(kOrdinaryUser, [&] {
            const Result<void, IoError> written = t.write25();
            if (written.ok()) return 0;
            // 98 marks a failure with the wrong text. Without it an EIO, whose code is also 5,
            // would pass for a refused access.
            return written.error().boxText() == QStringLiteral("File access denied.")
                       ? written.error().code
                       : 98;
        });
        EXPECT_EQ(code, c.code);
        if (c.fileMode) {
            EXPECT_EQ(readFile(target), c.code == 0 ? kReport : kOldReport);
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            // A temporary file renamed over the report would bring its own inode number, so an
            // unchanged number rules out a replacement.
            EXPECT_EQ(st.st_ino, inode) << "written in place, or not at all";
            EXPECT_EQ(st.st_mode & 07777, *c.fileMode);
        }
        EXPECT_EQ(entriesOf(QString::fromStdString(folder)),
                  c.fileMode ? QStringList{QStringLiteral("wx.txt")} : QStringList{});
    }
}

TEST(WeatherFile, SymbolicLinksAreFollowedOnlyWhereTheKernelWould) {
    checkLinkCases([](const std::string& path) {
        FileBench t;
        t.writeTo(path);
        const Result<void, IoError> written = t.write25();
        if (written.ok()) return 0;
        // EACCES must also carry the table's message; 255 reports a mismatch, being no errno value
        // that Linux uses.
        if (written.error().cause.errnum == EACCES &&
            written.error().boxText() != QStringLiteral("File access denied."))
            return 255;
        return written.error().cause.errnum;
    });
}

TEST(WeatherFile, ALinkSwappedInWhileWritingIsNeverFollowed) {
    checkSwappedLink([](const std::string& path) {
        FileBench t;
        t.writeTo(path);
        const Result<void, IoError> written = t.write25();
        return written.ok() ? 0 : written.error().cause.errnum;
    });
}

TEST(WeatherFile, CharacterDeviceIsWrittenInPlace) {
    FileBench t;
    // /dev/full takes the open and refuses every write: ENOSPC. Replacing it
    // by a rename would have been a disaster for a root process.
    t.writeTo("/dev/full");
    const Result<void, IoError> written = t.write25();
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, 101);
    EXPECT_EQ(written.error().boxText(), QStringLiteral("Disk full."));
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    t.writeTo("/dev/null");
    EXPECT_TRUE(t.write25().ok());
    // Checked after a successful write too, since a rename over the node would also have reported
    // success.
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(WeatherFile, FullDiskLeavesThePreviousReport) {
    QTemporaryDir mountPoint;
    const QByteArray where = mountPoint.path().toLocal8Bit();
    if (mount("tmpfs", where.constData(), "tmpfs", 0, "size=8k,nr_inodes=64") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    // Unmounts on every way out, including a failed ASSERT. Being declared after mountPoint it is
    // destroyed first, so the folder is free of the mount when QTemporaryDir removes it.
    // MNT_DETACH lets the unmount go through even while something still holds the file system
    // busy.
    struct Unmount {
        const char* at;
        ~Unmount() { umount2(at, MNT_DETACH); }
    } unmount{where.constData()};

    const std::string target = where.toStdString() + "/wx.txt";
    writeFile(target, kOldReport);
    // Fill what is left of the file system.
    {
        std::ofstream filler(where.toStdString() + "/filler", std::ios::binary);
        const std::string block(1024, 'x');
        // Flushing each block makes a full disk show at once in the stream's state, which ends the
        // loop. With 4 KiB pages the old report holds one of the two pages and four blocks fill
        // the other, so the fifth fails.
        for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
    }

    ThermometerState state;
    WindowState window{state};
    ScriptedWallClock clock;
    WeatherFile file{window, clock};
    window.setOutputPath(QString::fromStdString(target));
    const Result<void, IoError> written = file.WriteWeatherFile(false, 250);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().boxText(), QStringLiteral("Disk full."));
    EXPECT_EQ(readFile(target), kOldReport);
    EXPECT_EQ(entriesOf(mountPoint.path()),
              (QStringList{QStringLiteral("filler"), QStringLiteral("wx.txt")}));
}

// A write that fails after the temporary file exists and holds part of the
// report: the file-size limit cuts it after ten bytes.
TEST(WeatherFile, FailureMidWriteLeavesThePreviousReport) {
    FileBench t;
    writeFile(t.path(), kOldReport);
    t.writeTo(t.path());

    const int code = runInChild([&] {
        // By default SIGXFSZ would kill the child at the limit; ignored, the write fails with
        // EFBIG instead and the code under test can clean up.
        signal(SIGXFSZ, SIG_IGN);
        // Ten bytes of the 36 fit. The limit stays in the child, so the parent can go on writing
        // files; 97 tells a failed setrlimit from the expected EFBIG.
        const rlimit limit{10, 10};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 97;
        const Result<void, IoError> written = t.write25();
        return written.ok() ? 0 : written.error().code;
    });
    EXPECT_EQ(code, EFBIG);
    EXPECT_EQ(readFile(t.path()), kOldReport);
    EXPECT_EQ(entriesOf(t.dir.path()), QStringList{QStringLiteral("wx.txt")});
}

}  // namespace
}  // namespace thermo
