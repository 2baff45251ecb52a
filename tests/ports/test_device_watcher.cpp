#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <filesystem>

#include "ports/device_watcher.h"
#include "tests/ports/ports_fixture.h"

namespace thermo {
namespace {

namespace fs = std::filesystem;

// What a [Ports] link does as an adapter comes and goes, inside a folder
// that itself appears only later; events on other names are not reports.
TEST(DeviceWatcher, ReportsAPortsLinkComingAndGoingAlsoInAFolderMadeLater) {
    testing::ensureCoreApplication();
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "adapters";
    const fs::path link = folder / "thermo";
    DeviceWatcher watcher({link.string()});
    ASSERT_TRUE(watcher.watching());
    QSignalSpy reports(&watcher, &DeviceWatcher::devicesChanged);

    fs::create_directory(folder);
    ASSERT_TRUE(reports.wait(2000)) << "the folder appearing";
    reports.clear();

    std::error_code ignored;
    fs::create_symlink("/dev/null", folder / "unrelated", ignored);
    EXPECT_FALSE(reports.wait(3 * DeviceWatcher::kSettleMs));

    fs::create_symlink("/dev/null", link);
    ASSERT_TRUE(reports.wait(2000)) << "the link appearing";
    reports.clear();
    fs::remove(link);
    ASSERT_TRUE(reports.wait(2000)) << "the link going";
    // One burst, one report.
    EXPECT_FALSE(reports.wait(3 * DeviceWatcher::kSettleMs));
    EXPECT_EQ(reports.count(), 1);
}

}  // namespace
}  // namespace thermo
