// The real station over ds18b20-sim publishing: the broker's last will when
// the program is killed, --aprs-info while readings come and once they have
// stopped, and the APRS line file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "tests/publish/broker.h"
#include "tests/sim/sim_process.h"
#include "tests/station/thermometer_process.h"

namespace thermo::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> environment(const TempDir& dir) {
    std::vector<std::string> env{"HOME=" + dir.path(),
                                 "XDG_CONFIG_HOME=" + (dir / "config"),
                                 "XDG_DATA_HOME=" + (dir / "data"),
                                 "XDG_STATE_HOME=" + (dir / "state"),
                                 "XDG_RUNTIME_DIR=" + (dir / "runtime"),
                                 "LANG=C.UTF-8",
                                 "PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

// --aprs-info run as a beacon program runs it: its output and exit status.
std::pair<std::string, int> aprsInfo(const TempDir& dir, const std::string& settings,
                                     const std::string& maxAge) {
    ThermometerProcess info({"--aprs-info", "--max-age", maxAge, "--settings", settings},
                            environment(dir), stationPath());
    std::string out;
    while (const auto line = info.readOutputLine(5s)) out += *line + "\n";
    const auto end = info.stop(0, 10s);
    return {out, end && WIFEXITED(end->status) ? WEXITSTATUS(end->status) : -1};
}

TEST(StationPublishing, LastWillAprsInfoAndTheLineFile) {
    TempDir dir;
    ::mkdir((dir / "runtime").c_str(), 0700);
    Broker broker(dir);
    SimProcess sim({"--temp", "21.4375", "--link", dir / "adapter"});
    const std::string settings = dir / "DS18B20.INI";
    TempDir::write(settings, "[General]\nCOM port=1\n[Ports]\nCOM1=" + (dir / "adapter") +
                                 "\n[MQTT]\nHost=127.0.0.1\nPort=" + std::to_string(broker.port()) +
                                 "\nTopic=test/station\n[APRS]\nLineFile=aprs.txt\n"
                                 "[Metrics]\nFile=ds18b20.prom\n");
    {
        ThermometerProcess station({"--settings", settings}, environment(dir), stationPath());
        ASSERT_TRUE(station.waitForLog("MQTT connected", 15s)) << station.log();
        ASSERT_TRUE(station.waitForLog("first reading on COM1", 15s)) << station.log();
        std::this_thread::sleep_for(1500ms);

        const auto [body, status] = aprsInfo(dir, settings, "10");
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(
            std::regex_match(body, std::regex("_[0-9]{8}c\\.\\.\\.s\\.\\.\\.g\\.\\.\\.t070\n")))
            << body;
        EXPECT_EQ(TempDir::read(dir / "aprs.txt"), body);
        EXPECT_NE(
            TempDir::read(dir / "ds18b20.prom")
                .find("ds18b20_temperature_celsius{sensor=\"28A21C5B01000096\",port=\"COM1\"} "
                      "21.4375\n"),
            std::string::npos);
        EXPECT_EQ(broker.subscribe("test/station/status", 1, 5), "test/station/status online\n");

        // Killed: the broker says it for the program.
        station.stop(SIGKILL, 10s);
    }
    EXPECT_EQ(broker.subscribe("test/station/status", 1, 5), "test/station/status offline\n");
    // The killed program's file is still there but gets stale: with a
    // minute's age it still passes, and a reading older than the age never
    // would (the age itself is checked in the unit tests).
    EXPECT_EQ(aprsInfo(dir, settings, "1").second, 0);

    // A clean end takes the files along: nothing for a beacon to send.
    {
        ThermometerProcess station({"--settings", settings}, environment(dir), stationPath());
        ASSERT_TRUE(station.waitForLog("first reading on COM1", 15s)) << station.log();
        // Written right after the log line.
        for (int i = 0; i < 50 && !QFile::exists(QString::fromStdString(dir / "aprs.txt")); ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(dir / "aprs.txt")));
        station.stop(SIGTERM, 10s);
    }
    const auto [none, status] = aprsInfo(dir, settings, "10");
    EXPECT_EQ(none, "");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir / "aprs.txt")));
}

}  // namespace
}  // namespace thermo::testing
