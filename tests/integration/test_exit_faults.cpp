// Exit with the settings directory read-only (a read-only bind mount, as
// root passes permission bits; an ordinary user gets the directory's write
// bit taken away): the box says the file cannot be written, the shut-down
// still completes (port released, every copy told, the program ends), and the
// file the user had is left exactly as it was.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/ui/program_fixture.h"

namespace thermo::testing {
namespace {

TEST(ExitFaults, ASettingsDirectoryMadeReadOnlyShowsTheBoxAndTheShutDownCompletes) {
    ProgramFixture f;
    const std::string folder = f.path("config");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string settings = folder + "/DS18B20.INI";
    const std::string before =
        "; my station\n[Station]\nCall=DL1ABC-13\n\n[General]\nLeft=40\nTop=50\nCOM port=1\n";
    writeFile(settings, before);
    f.start(settings);
    ASSERT_TRUE(f.port.isOpen());
    f.tick(5);
    const QString title = f.window().applicationTitle();
    ASSERT_TRUE(title.endsWith(QStringLiteral("°")));

    bool mounted = false;
    if (::geteuid() == 0) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind-mount as root here: " << std::strerror(errno);
        mounted = true;
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                    nullptr) != 0) {
            ::umount2(folder.c_str(), MNT_DETACH);
            GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
        }
    } else {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }

    f.form1().MExit1()->trigger();

    if (mounted)
        ::umount2(folder.c_str(), MNT_DETACH);
    else
        ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, title);
    EXPECT_EQ(f.boxes.shown[0].text,
              QStringLiteral("Unable to write to %1.").arg(QString::fromStdString(settings)));
    EXPECT_EQ(f.finished, 1);
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_EQ(f.state().CurrentPort, 0);
    EXPECT_FALSE(f.form1().isVisible());
    EXPECT_EQ(readFile(settings), before);
}

}  // namespace
}  // namespace thermo::testing
