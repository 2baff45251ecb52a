// The weather file's place failing under a running station: a directory
// that is missing, one that is read-only, a disk that is full. Each time: the
// box with the message users know, captioned with the title of the moment;
// the previous report left whole; the write retried at the next reading step
// after the idle ticks; never a second box while one is open; and the
// report back on disk at the first attempt after the fault is gone.
//
// The read-only directory and the full disk are made for real: a read-only
// bind mount (the tests run as root, whom permission bits do not stop) and a
// small tmpfs filled to the last block. Without the right to mount they are
// skipped, saying so.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "tests/integration/fault_fixture.h"
#include "tests/support/other_user.h"

namespace thermo::integration {
namespace {

// A mount made for one test and undone at its end.
class ScopedMount {
  public:
    ScopedMount(const std::string& target, const char* type, const char* source,
                unsigned long flags, const char* options) {
        if (::mount(source, target.c_str(), type, flags, options) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        target_ = target;
    }
    ~ScopedMount() {
        if (!target_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
    }
    bool ok() const { return !target_.empty(); }
    const std::string& error() const { return error_; }

  private:
    std::string target_;
    std::string error_;
};

struct PlaceFault {
    const char* name;
    QString message;
    // Makes `dir` fail writes; returns an empty text, or why it could not.
    std::function<std::string(const std::string& dir)> begin;
    std::function<void(const std::string& dir)> end;
};

// The station measuring with a 1-minute interval, a first report written.
struct Running : SimulatedStation {
    std::string folder;
    std::string file;

    explicit Running(const std::string& sub) {
        folder = QDir(dir.path()).filePath(QString::fromStdString(sub)).toStdString();
        QDir().mkpath(QString::fromStdString(folder));
        file = folder + "/wx.txt";
        bus.sensor().setTemperature(12.0);
        station.window.setOutputPath(QString::fromStdString(file));
        station.window.setIntervalValue(1);
        station.ports.SelectPort(1);
    }
};

void checkFailingPlace(Running& s, const QString& message) {
    const std::string before = readFile(s.file);
    const QString titleBefore = s.station.title();

    // The first failure: the box comes once the tick has returned; while it
    // is open, ticks go on and the write fails again, opening no other box.
    int failedWhileOpen = 0;
    QObject::connect(&s.station.cycle, &MeasurementCycle::weatherFileFailed,
                     [&] { ++failedWhileOpen; });
    s.station.boxes.whileOpen = [&] {
        failedWhileOpen = 0;
        s.run(3 * 256);
        EXPECT_EQ(readFile(s.file), before);
        EXPECT_EQ(s.station.boxes.shown.size(), 1u);
    };
    // The reading that is due is a new temperature.
    const ThermometerState& state = s.station.state;
    while (!(state.CyclePhase == 1 && state.TickCount + 4 >= 300)) s.tick();
    s.bus.sensor().setTemperature(14.0);
    s.run(20);
    ASSERT_GE(s.station.boxes.shown.size(), 1u);
    for (const auto& box : s.station.boxes.shown) EXPECT_EQ(box.text, message);
    EXPECT_EQ(s.station.boxes.shown[0].text, message);
    EXPECT_EQ(s.station.boxes.shown[0].caption, titleBefore);
    EXPECT_EQ(s.station.boxes.mostOpenAtOnce, 1);
    EXPECT_GE(failedWhileOpen, 2);  // retried, silently, while the box was open
    // The failed reading did not reach the screen; the report is as it was.
    EXPECT_EQ(s.station.title(), titleBefore);
    EXPECT_EQ(readFile(s.file), before);
    const QStringList left =
        QDir(QString::fromStdString(s.folder)).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty() || left == QStringList{QStringLiteral("wx.txt")} ||
                left == (QStringList{QStringLiteral("filler"), QStringLiteral("wx.txt")}))
        << "left behind: " << left.join(QLatin1Char(' ')).toStdString();
}

void checkRecovered(Running& s) {
    // The next attempt (at most 256 ticks on) writes the overdue report.
    s.run(257);
    std::string field;
    ASSERT_TRUE(completeReport(readFile(s.file), &field)) << readFile(s.file);
    EXPECT_EQ(field, fahrenheitFieldFor(14.0));
    EXPECT_EQ(s.station.title(), QStringLiteral(" 14.0°"));
}

TEST(WeatherFileFaults, AMissingDirectory) {
    Running s("station");
    s.run(310);
    ASSERT_TRUE(completeReport(readFile(s.file)));
    s.file = s.folder + "/missing/wx.txt";
    s.station.window.setOutputPath(QString::fromStdString(s.file));
    checkFailingPlace(s, QStringLiteral("File not found."));
    QDir().mkpath(QString::fromStdString(s.folder + "/missing"));
    checkRecovered(s);
}

TEST(WeatherFileFaults, AReadOnlyDirectory) {
    Running s("station");
    s.run(310);
    ASSERT_TRUE(completeReport(readFile(s.file)));
    std::optional<ScopedMount> bind, readOnly;
    if (::geteuid() == 0) {
        bind.emplace(s.folder, nullptr, s.folder.c_str(), MS_BIND, nullptr);
        if (!bind->ok()) GTEST_SKIP() << "cannot bind-mount as root here: " << bind->error();
        readOnly.emplace(s.folder, nullptr, s.folder.c_str(), MS_BIND | MS_REMOUNT | MS_RDONLY,
                         nullptr);
        if (!readOnly->ok()) GTEST_SKIP() << "cannot remount read-only: " << readOnly->error();
    } else {
        ASSERT_EQ(::chmod(s.folder.c_str(), 0555), 0);
    }
    checkFailingPlace(s, QStringLiteral("File access denied."));
    if (::geteuid() == 0) {
        readOnly.reset();
        bind.reset();
    } else {
        ::chmod(s.folder.c_str(), 0755);
    }
    checkRecovered(s);
}

TEST(WeatherFileFaults, AFullDisk) {
    Running s("disk");
    if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs needs root to mount";
    ScopedMount disk(s.folder, "tmpfs", "tmpfs", 0, "size=64k,mode=0755");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
    s.run(310);
    ASSERT_TRUE(completeReport(readFile(s.file)));
    // Fill the rest of it.
    const std::string filler = s.folder + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && out; ++i) out << block;
    }
    checkFailingPlace(s, QStringLiteral("Disk full."));
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    checkRecovered(s);
}

// A station whose user may write the report but no longer its folder (the
// folder handed to another user, a Wine prefix): the reports go on, written
// in place into the same file, with no box. Run as an ordinary user in a
// child process, since root passes every permission check.
TEST(WeatherFileFaults, AFolderClosedToTheUserGetsTheReportInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as an ordinary user needs root";
    const int result = testing::runAsUser(testing::kOrdinaryUser, [] {
        Running s("station");
        s.run(310);
        if (!completeReport(readFile(s.file))) return 1;
        struct stat before {};
        ::stat(s.file.c_str(), &before);
        if (::chmod(s.folder.c_str(), 0555) != 0) return 2;
        s.bus.sensor().setTemperature(14.0);
        s.run(300);
        struct stat after {};
        ::stat(s.file.c_str(), &after);
        std::string field;
        const bool written = completeReport(readFile(s.file), &field);
        const QStringList names =
            QDir(QString::fromStdString(s.folder)).entryList(QDir::Files | QDir::Hidden);
        ::chmod(s.folder.c_str(), 0755);
        if (!s.station.boxes.shown.empty()) return 3;
        if (!written || field != fahrenheitFieldFor(14.0)) return 4;
        if (after.st_ino != before.st_ino) return 5;  // replaced, not written in place
        if (names != QStringList{QStringLiteral("wx.txt")}) return 6;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

// A character device that takes no data is written in place, never replaced:
// the box says the disk is full and the device stays a device.
TEST(WeatherFileFaults, DevFullGivesDiskFullAndStaysADevice) {
    Running s("station");
    s.station.window.setOutputPath(QStringLiteral("/dev/full"));
    s.run(310);
    ASSERT_EQ(s.station.boxes.shown.size(), 1u);
    EXPECT_EQ(s.station.boxes.shown[0].text, QStringLiteral("Disk full."));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace thermo::integration
