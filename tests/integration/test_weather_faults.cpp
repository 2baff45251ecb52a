// The weather file's place as the user left it: a folder closed to the user
// but the report open to it, and a device at the path. The faults that stop
// every write are the table of test_weather_failures.cpp.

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
