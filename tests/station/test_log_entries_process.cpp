// The real program, headless over ds18b20-sim, with something other than a
// month file under the current month's name in its log folder: it measures
// on, says once that it cannot write the log, and a SIGTERM ends it within
// 2 s, although its shut-down writes the minute so far.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>

#include "history/csv_format.h"
#include "history/minute_row.h"
#include "tests/sim/sim_process.h"
#include "tests/station/thermometer_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace thermo::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kGuard = 15s;

std::string currentMonthFile() {
    MinuteRow probe;
    std::tm local{};
    const std::time_t now = std::time(nullptr);
    ::localtime_r(&now, &local);
    probe.start = now;
    probe.utcOffset = static_cast<std::int32_t>(local.tm_gmtoff);
    return monthFileName(monthOf(probe));
}

TEST(LogEntriesProcess, MeasuresOnAndEndsAtOnceOverWhatIsNoMonthFile) {
    struct Case {
        const char* name;
        std::function<int(const std::string& file)> make;
        bool refused;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& file) { return ::mkfifo(file.c_str(), 0644); }, true},
        {"a folder", [](const std::string& file) { return ::mkdir(file.c_str(), 0755); }, true},
        {"a link to /dev/zero",
         [](const std::string& file) { return ::symlink("/dev/zero", file.c_str()); }, true},
        // 100 MB of hostile rows without a final line break: appended to
        // after a line break of its own.
        {"100 MB of hostile rows",
         [](const std::string& file) {
             std::string text = std::string(kCsvHeader) + "\n";
             const std::string row = "2026-05-06T06:00:00+00:00,1" + std::string(300, '0') +
                                     ".0000,20.0000,20.0000,2147483647,0000015B1CA2H,COM1\n";
             while (text.size() < 100u * 1024 * 1024) text += row;
             text += "torn";
             writeFile(file, text);
             return 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SimProcess sim({});
        ::mkdir((dir / "log").c_str(), 0755);
        const std::string month = currentMonthFile();
        ASSERT_EQ(c.make(dir / "log" + "/" + month), 0);
        writeFile(dir / "DS18B20.INI", "[Log]\nFolder=" + (dir / "log") + "\n");
        std::vector<std::string> env{"HOME=" + dir.path(), "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            env.push_back(std::string("ASAN_OPTIONS=") + asan);
        ThermometerProcess program(
            {"--headless", "--print", "--port", sim.path(), "--settings", dir / "DS18B20.INI"},
            env);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(program.readOutputLine(kGuard)) << program.log();

        const auto ending = program.stop(SIGTERM, 2s);
        ASSERT_TRUE(ending) << "still running 2 s after SIGTERM\n" << program.log();
        EXPECT_TRUE(WIFEXITED(ending->status) && WEXITSTATUS(ending->status) == 0)
            << ending->status << "\n"
            << program.log();
        EXPECT_EQ(program.log().find("history log: cannot write ") != std::string::npos, c.refused)
            << program.log();
        EXPECT_NE(program.log().find("<6>shut down: port released\n"), std::string::npos)
            << program.log();
        if (!c.refused) {
            // The minute so far, on a line of its own after the torn one.
            const std::string text = readFile(dir / "log" + "/" + month);
            const std::string tail = text.substr(text.size() - 200);
            EXPECT_NE(tail.find("torn\n"), std::string::npos);
            EXPECT_EQ(tail.back(), '\n');
            EXPECT_NE(tail.find(",0000015B1CA2H,COM1\n", tail.find("torn\n")), std::string::npos)
                << tail;
        }
    }
}

}  // namespace
}  // namespace thermo::testing
