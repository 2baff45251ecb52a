// Links at every position of the three paths the program writes (the weather
// report, the settings file, the log's month file), planted in shared sticky
// folders by another user: each is refused by the writer as the kernel's
// fs.protected_symlinks rule would refuse it, with the file's usual error,
// and nothing is written where it leads. Links the rule allows (this user's,
// the sticky folder owner's) are followed. The links are given away with
// lchown, which needs root; without it the table is skipped.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <string>

#include "history/log_folder.h"
#include "measure/weather_file.h"
#include "settings/ini_file.h"
#include "state/window_state.h"
#include "tests/support/files.h"
#include "tests/support/other_user.h"

namespace thermo {
namespace {

using testing::kOtherUser;

// root/ 0755
//   home/ 0755, this user's: home/real/ is where followed links lead
//   shared/ 1777, root's; shared/deeper/ 1777, root's
//   theirs/ 1777, the other user's
struct Layout {
    uid_t me;  // the writer
    QTemporaryDir dir;
    std::string root = dir.path().toStdString();
    std::string home = root + "/home";
    std::string real = home + "/real";
    std::string shared = root + "/shared";
    std::string theirs = root + "/theirs";

    explicit Layout(uid_t writer) : me(writer) {
        ::chmod(root.c_str(), 0755);
        for (const std::string& d : {home, real, shared, shared + "/deeper", theirs})
            ::mkdir(d.c_str(), 0755);
        ::chown(home.c_str(), me, me);
        ::chown(real.c_str(), me, me);
        ::chmod(shared.c_str(), 01777);
        ::chmod((shared + "/deeper").c_str(), 01777);
        ::chmod(theirs.c_str(), 01777);
        ::chown(theirs.c_str(), kOtherUser, kOtherUser);
    }
    bool link(const std::string& target, const std::string& at, uid_t owner) const {
        return ::symlink(target.c_str(), at.c_str()) == 0 &&
               ::lchown(at.c_str(), owner, owner) == 0;
    }
};

struct LinkCase {
    const char* name;
    // Lays the links; returns the folder to write in. `last` is the file's
    // own name there, which a case may make a link too.
    std::function<std::string(const Layout&, const std::string& last)> lay;
    bool followed;
};

std::vector<LinkCase> cases() {
    return {
        {"another user's link as the last name",
         [](const Layout& l, const std::string& last) {
             EXPECT_TRUE(l.link(l.real + "/" + last, l.shared + "/" + last, kOtherUser));
             return l.shared;
         },
         false},
        {"another user's link as the folder",
         [](const Layout& l, const std::string&) {
             EXPECT_TRUE(l.link(l.real, l.shared + "/station", kOtherUser));
             return l.shared + "/station";
         },
         false},
        {"another user's link two folders down",
         [](const Layout& l, const std::string&) {
             EXPECT_TRUE(l.link(l.real, l.shared + "/deeper/station", kOtherUser));
             return l.shared + "/deeper/station/.";
         },
         false},
        {"another user's link above a real folder",
         [](const Layout& l, const std::string&) {
             ::mkdir((l.real + "/inner").c_str(), 0755);
             EXPECT_TRUE(l.link(l.real, l.shared + "/station", kOtherUser));
             return l.shared + "/station/inner";
         },
         false},
        {"an own link leading through another user's link",
         [](const Layout& l, const std::string&) {
             EXPECT_TRUE(l.link(l.real, l.shared + "/station", kOtherUser));
             EXPECT_TRUE(l.link("../shared/station", l.home + "/mine", l.me));
             return l.home + "/mine";
         },
         false},
        {"an own link as the folder in the shared folder",
         [](const Layout& l, const std::string&) {
             EXPECT_TRUE(l.link(l.real, l.shared + "/station", l.me));
             return l.shared + "/station";
         },
         true},
        {"the folder owner's link in its sticky folder",
         [](const Layout& l, const std::string&) {
             EXPECT_TRUE(l.link(l.real, l.theirs + "/station", kOtherUser));
             return l.theirs + "/station";
         },
         true},
        {"another user's link in a folder that is not shared",
         [](const Layout& l, const std::string&) {
             EXPECT_TRUE(l.link(l.real, l.home + "/station", kOtherUser));
             return l.home + "/station";
         },
         true},
    };
}

// The three writers: each writes its file in `folder` under `last`; the
// errno of a failure, 0 when written.
struct Writer {
    const char* name;
    std::string last;
    std::function<int(const std::string& folder)> write;
};

std::vector<Writer> writers() {
    return {
        {"weather file", "wx.txt",
         [](const std::string& folder) {
             ThermometerState state;
             WindowState window(state);
             class Clock final : public WallClock {
               public:
                 CivilTime now() override { return {2026, 5, 6, 6, 0, 0}; }
             } clock;
             window.setOutputPath(QString::fromStdString(folder + "/wx.txt"));
             WeatherFile file(window, clock);
             const auto written = file.WriteWeatherFile(false, 250);
             if (written.ok()) return 0;
             // The file's usual message for a refused link, or 255.
             if (written.error().cause.errnum == EACCES &&
                 written.error().boxText() != QStringLiteral("File access denied."))
                 return 255;
             return written.error().cause.errnum;
         }},
        {"settings file", "DS18B20.INI",
         [](const std::string& folder) {
             const Status s = ini::writeString(folder + "/DS18B20.INI", "Setup", "COM port", "1");
             return s.ok() ? 0 : s.error().errnum;
         }},
        {"log's month file", "2026-05.csv",
         [](const std::string& folder) {
             MinuteRow row;
             row.start = 1778047200;
             row.mean = row.min = row.max = 21.5;
             row.readings = 60;
             row.sensor = "0000015B1CA2H";
             row.port = "COM1";
             const Status s = LogFolder(folder).append(row);
             return s.ok() ? 0 : s.error().errnum;
         }},
    };
}

// Run as root in this process, and as an ordinary user in a child process:
// root is held to the rule like anyone else.
TEST(PathLinks, EveryLinkOnTheWayIsHeldToTheProtectedLinksRule) {
    if (!testing::canActAsOtherUsers()) GTEST_SKIP() << "giving links to another user needs root";
    for (const uid_t writer : {uid_t{0}, testing::kOrdinaryUser}) {
        for (const Writer& w : writers()) {
            for (const LinkCase& c : cases()) {
                SCOPED_TRACE(std::string(writer == 0 ? "root, " : "an ordinary user, ") + w.name +
                             ": " + c.name);
                Layout l(writer);
                const std::string folder = c.lay(l, w.last);
                const int result =
                    writer == 0 ? w.write(folder)
                                : testing::runAsUser(writer, [&] { return w.write(folder); });
                const bool landed =
                    QFileInfo::exists(QString::fromStdString(l.real + "/" + w.last)) ||
                    QFileInfo::exists(QString::fromStdString(l.real + "/inner/" + w.last));
                if (c.followed) {
                    EXPECT_EQ(result, 0);
                    EXPECT_TRUE(landed);
                } else {
                    EXPECT_EQ(result, EACCES);
                    EXPECT_FALSE(landed);
                    // Nothing at all was made where the link leads.
                    EXPECT_EQ(QDir(QString::fromStdString(l.real))
                                  .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                                  .size(),
                              0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace thermo
