// The weather file's place failing under a running station, one table of
// faults: a missing folder, a full disk, a read-only disk, a folder, a FIFO
// or /dev/full at the path, and another user's link in a shared sticky
// folder. Each time, while the fault lasts (with its box held open, as a
// user away from the screen leaves it): the readings go on being shown and
// logged every second, the box comes once, the previous report stays whole;
// once the fault is gone, the overdue report is on disk within a minute.
//
// The read-only and the full disk are made for real (a read-only bind mount,
// a small tmpfs filled to the last block) and the link is given to another
// user; without root these cases are skipped, saying so.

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
#include <memory>
#include <optional>

#include "tests/history/log_fixture.h"
#include "tests/integration/fault_fixture.h"
#include "tests/support/other_user.h"

namespace thermo::integration {
namespace {

using testing::LogBench;

// 2026-05-06 06:00 UTC.
constexpr std::int64_t kStart = 1778047200;
// A minute's worth of the 200 ms ticks.
constexpr int kMinuteTicks = 300;

// A mount made for one case and undone at its end.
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
    ~ScopedMount() { undo(); }
    void undo() {
        if (!target_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
        target_.clear();
    }
    bool ok() const { return !target_.empty(); }
    const std::string& error() const { return error_; }

  private:
    std::string target_;
    std::string error_;
};

// The station measuring with a 1-minute interval, a first report written in
// `folder`, the log writing its rows.
struct Running : LogBench {
    std::string folder = path("station");
    std::string file = folder + "/wx.txt";
    std::vector<std::unique_ptr<ScopedMount>> mounts;

    Running() : LogBench(kStart) {
        QDir().mkpath(QString::fromStdString(folder));
        window.setOutputPath(QString::fromStdString(file));
    }
    void aimAt(const std::string& where) { window.setOutputPath(QString::fromStdString(where)); }
    ScopedMount& mount(const std::string& target, const char* type, const char* source,
                       unsigned long flags, const char* options) {
        mounts.push_back(std::make_unique<ScopedMount>(target, type, source, flags, options));
        return *mounts.back();
    }
};

struct Fault {
    const char* name;
    const char* message;
    // Puts the fault in place; an empty text, or why it cannot be made here.
    std::function<std::string(Running&)> begin;
    std::function<void(Running&)> end;
};

std::vector<Fault> faults() {
    return {
        {"a missing folder", "File not found.",
         [](Running& r) {
             r.aimAt(r.folder + "/missing/wx.txt");
             return std::string();
         },
         [](Running& r) { QDir().mkpath(QString::fromStdString(r.folder + "/missing")); }},
        {"a full disk", "Disk full.",
         [](Running& r) {
             if (::geteuid() != 0) return std::string("a small tmpfs needs root to mount");
             const std::string disk = r.folder + "/disk";
             QDir().mkpath(QString::fromStdString(disk));
             ScopedMount& m = r.mount(disk, "tmpfs", "tmpfs", 0, "size=64k,mode=0755");
             if (!m.ok()) return "cannot mount a tmpfs here: " + m.error();
             r.aimAt(disk + "/wx.txt");
             std::ofstream out(disk + "/filler", std::ios::binary);
             const std::string block(4096, 'x');
             for (int i = 0; i < 64 && out; ++i) out << block;
             return std::string();
         },
         [](Running& r) { ::unlink((r.folder + "/disk/filler").c_str()); }},
        {"a read-only disk", "File access denied.",
         [](Running& r) {
             if (::geteuid() != 0) return std::string("a read-only bind mount needs root");
             ScopedMount& bind = r.mount(r.folder, nullptr, r.folder.c_str(), MS_BIND, nullptr);
             if (!bind.ok()) return "cannot bind-mount here: " + bind.error();
             ScopedMount& ro = r.mount(r.folder, nullptr, r.folder.c_str(),
                                       MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
             if (!ro.ok()) return "cannot remount read-only: " + ro.error();
             return std::string();
         },
         [](Running& r) {
             while (!r.mounts.empty()) {
                 r.mounts.back()->undo();
                 r.mounts.pop_back();
             }
         }},
        {"a folder at the path", "I/O error 21.",
         [](Running& r) {
             ::unlink(r.file.c_str());
             return std::string(::mkdir(r.file.c_str(), 0755) == 0 ? "" : "mkdir failed");
         },
         [](Running& r) { ::rmdir(r.file.c_str()); }},
        {"a FIFO at the path", "I/O error 6.",
         [](Running& r) {
             ::unlink(r.file.c_str());
             return std::string(::mkfifo(r.file.c_str(), 0644) == 0 ? "" : "mkfifo failed");
         },
         [](Running& r) { ::unlink(r.file.c_str()); }},
        {"/dev/full", "Disk full.",
         [](Running& r) {
             r.aimAt("/dev/full");
             return std::string();
         },
         [](Running& r) { r.aimAt(r.file); }},
        {"another user's link in a shared sticky folder", "File access denied.",
         [](Running& r) {
             if (!testing::canActAsOtherUsers())
                 return std::string("giving a link to another user needs root");
             const std::string shared = r.folder + "/shared";
             ::mkdir(shared.c_str(), 0755);
             ::chmod(shared.c_str(), 01777);
             testing::writeFile(r.folder + "/victim", "precious\n");
             const std::string link = shared + "/wx.txt";
             if (::symlink((r.folder + "/victim").c_str(), link.c_str()) != 0 ||
                 !testing::giveTo(link, testing::kOtherUser))
                 return std::string("cannot plant the link");
             r.aimAt(link);
             return std::string();
         },
         [](Running& r) { ::unlink((r.folder + "/shared/wx.txt").c_str()); }},
    };
}

TEST(WeatherFileFailures, MeasuringGoesOnTheBoxComesOnceAndTheFileFollowsTheFaultsEnd) {
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        Running r;
        r.bus.sensor().setTemperature(12.0);
        r.begin();
        r.runSeconds(62);
        ASSERT_TRUE(completeReport(readFile(r.file))) << readFile(r.file);
        const std::string before = readFile(r.file);

        if (const std::string skip = fault.begin(r); !skip.empty()) {
            std::printf("[  SKIPPED ] %s: %s\n", fault.name, skip.c_str());
            continue;
        }
        r.bus.sensor().setTemperature(14.0);
        std::vector<int> readingTicks;
        int tickNo = 0;
        int failures = 0;
        const auto readings =
            QObject::connect(&r.cycle, &MeasurementCycle::readingAccepted,
                             [&](const ShownReading&) { readingTicks.push_back(tickNo); });
        const auto failed = QObject::connect(&r.cycle, &MeasurementCycle::weatherFileFailed,
                                             [&](const IoError&) { ++failures; });
        const std::size_t rowsBefore = r.announced.size();

        // The box stays open for three minutes of measuring.
        bool boxOpened = false;
        r.boxes.whileOpen = [&] {
            boxOpened = true;
            for (int i = 0; i < 3 * kMinuteTicks; ++i) {
                ++tickNo;
                r.tick();
                QCoreApplication::processEvents();
            }
        };
        for (int i = 0; i < 2 * kMinuteTicks && !boxOpened; ++i) {
            ++tickNo;
            r.tick();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(boxOpened);
        ASSERT_EQ(r.boxes.shown.size(), 1u);
        EXPECT_EQ(r.boxes.shown[0].text.toStdString(), fault.message);
        EXPECT_EQ(r.boxes.mostOpenAtOnce, 1);
        // Tried again about every 51 s while the box was open.
        EXPECT_GE(failures, 4);
        EXPECT_EQ(r.window.applicationTitle(), QStringLiteral(" 14.0°"));
        // The last report stays whole wherever the fault left it in place,
        // and the file another user's link points at is untouched.
        if (struct stat st{}; ::lstat(r.file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            EXPECT_EQ(readFile(r.file), before);
        }
        if (QFileInfo::exists(QString::fromStdString(r.folder + "/victim"))) {
            EXPECT_EQ(readFile(r.folder + "/victim"), "precious\n");
        }
        // A reading each second, but for the one at each failed try.
        ASSERT_GE(readingTicks.size(), 2u);
        int widest = 0;
        for (std::size_t i = 1; i < readingTicks.size(); ++i)
            widest = std::max(widest, readingTicks[i] - readingTicks[i - 1]);
        EXPECT_LE(widest, 10);
        // Logged: every minute of the fault a row of a minute's readings.
        ASSERT_GE(r.announced.size(), rowsBefore + 3);
        for (std::size_t i = rowsBefore + 1; i + 1 < r.announced.size(); ++i)
            EXPECT_GE(r.announced[i].readings, 55) << "minute " << i;

        // The fault mended: the overdue report is written within a minute.
        fault.end(r);
        const std::string target = r.window.outputPath().toStdString();
        int waited = 0;
        std::string field;
        const std::string wanted = fahrenheitFieldFor(14.0);
        while (waited < kMinuteTicks &&
               !(completeReport(readFile(target), &field) && field == wanted)) {
            r.tick();
            QCoreApplication::processEvents();
            ++waited;
        }
        EXPECT_LT(waited, kMinuteTicks) << "not written within 60 s of the fault's end";
        EXPECT_EQ(field, wanted);
        QObject::disconnect(readings);
        QObject::disconnect(failed);
    }
}

}  // namespace
}  // namespace thermo::integration
