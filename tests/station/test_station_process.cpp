// The real program over ds18b20-sim, run as a service manager or a shell
// runs it: no display, no session bus, its log on standard error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/sim/sim_process.h"
#include "tests/station/thermometer_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace thermo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

// Guards against a hung program; on an idle machine each comes in about 1 s.
constexpr auto kGuard = 15s;

// What a systemd service gets: no display, no session bus, no runtime
// directory to find one in.
std::vector<std::string> serviceEnvironment(const TempDir& dir) {
    // HOME and the XDG folders all lie in the test's temporary directory, so what the program
    // stores by default lands there; loggedRows() is later pointed at the log below "data".
    std::vector<std::string> env{"HOME=" + dir.path(),
                                 "XDG_CONFIG_HOME=" + (dir / "config"),
                                 "XDG_DATA_HOME=" + (dir / "data"),
                                 "XDG_STATE_HOME=" + (dir / "state"),
                                 "LANG=C.UTF-8",
                                 "PATH=/usr/bin:/bin"};
    // The list is built from nothing, so sanitizer options set for the test run have to be handed
    // on by name or the program would run without them.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env.push_back(std::string("ASAN_OPTIONS=") + asan);
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
        env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    return env;
}

// The datagram socket systemd listens on for a Type=notify service, read
// as promptly as systemd reads it.
class NotifySocket {
  public:
    // Once the constructor returns the socket is bound and being read, so it has to be made before
    // the program that will send to it. The thread starts last, when the descriptor it polls is
    // ready.
    explicit NotifySocket(std::string path) : path_(std::move(path)) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure was zeroed and one byte is held back, so the path stays terminated. It has
        // to fit in sun_path, as a longer one would be cut.
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        reader_ = std::thread([this] { read(); });
    }
    // The reader sees the flag within one 50 ms poll. It is joined before the descriptor is
    // closed, or it could go on polling a number that is no longer its own.
    ~NotifySocket() {
        stop_ = true;
        reader_.join();
        ::close(fd_);
    }
    const std::string& path() const { return path_; }
    // Every line of the notifications received so far.
    std::set<std::string> received() {
        // Returns a copy, so the caller can look through it while the reader adds more. As a set
        // it keeps one of each line: a count is 0 or 1, however often the line was sent.
        const std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Waits for a line that matches `pattern` whole; that line, or none.
    std::optional<std::string> waitFor(const std::string& pattern, milliseconds timeout) {
        const std::regex wanted(pattern);
        const auto deadline = steady_clock::now() + timeout;
        std::unique_lock<std::mutex> lock(mutex_);
        // Looks before it waits, so a line that came earlier is found at once. Lines are never
        // removed, which means a match proves that a state was reported at some time, not that it
        // is the present one. The wait gives up the lock so the reader can add lines.
        do {
            for (const std::string& line : lines_)
                if (std::regex_match(line, wanted)) return line;
        } while (arrived_.wait_until(lock, deadline) != std::cv_status::timeout);
        return std::nullopt;
    }

  private:
    void read() {
        char buffer[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short timeout is there only so that the stop flag is looked at again; a timeout
            // or an error just goes round the loop.
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) continue;
            const std::string message(buffer, static_cast<std::size_t>(n));
            const std::lock_guard<std::mutex> lock(mutex_);
            // One datagram may carry several lines: "READY=1\nSTATUS=x" becomes two entries. A
            // last line without a newline ends at the message's end, and a closing newline adds no
            // empty entry.
            for (std::size_t start = 0, end; start < message.size(); start = end + 1) {
                end = message.find('\n', start);
                if (end == std::string::npos) end = message.size();
                lines_.insert(message.substr(start, end - start));
            }
            // Woken once per datagram, after all its lines are in, so a waiter never sees half a
            // message.
            arrived_.notify_all();
        }
    }

    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::set<std::string> lines_;
    std::thread reader_;
};

void writeSettings(const std::string& path, const std::string& weatherFile,
                   const std::string& device) {
    // Names the device behind COM1 and sets the weather file's interval to one minute. Tests that
    // need another section append it to this text.
    writeFile(path, "[General]\nCOM port=1\nUI-View Path=" + weatherFile +
                        "\nInterval=1\n\n[Ports]\nCOM1=" + device + "\n");
}

// The sensor pulled off the bus and plugged in again, as the log tells it.
void expectSensorLostAndBack(ThermometerProcess& program, SimProcess& sim) {
    // Both commands must be acknowledged, or the waits after them would time out for a reason that
    // has nothing to do with the program. A failed ASSERT leaves only this helper; the calling
    // test goes on.
    ASSERT_EQ(sim.command("sensor remove"), "ok sensor remove");
    EXPECT_TRUE(program.waitForLog("<4>no answer from the sensor on COM1", kGuard))
        << program.log();
    ASSERT_EQ(sim.command("sensor return"), "ok sensor return");
    EXPECT_TRUE(program.waitForLog("<6>sensor on COM1 answers again: ", kGuard)) << program.log();
}

// Asks for an orderly end within 2 s. A program killed by the signal would fail the WIFEXITED
// check, and the two log lines show that the signal was recognised and the port given back before
// the exit.
void expectCleanEnd(ThermometerProcess& program) {
    const auto ending = program.stop(SIGTERM, 2s);
    ASSERT_TRUE(ending) << "still running 2 s after SIGTERM\n" << program.log();
    EXPECT_TRUE(WIFEXITED(ending->status) && WEXITSTATUS(ending->status) == 0)
        << "status " << ending->status << "\n"
        << program.log();
    EXPECT_NE(program.log().find("<6>shutting down: SIGTERM\n"), std::string::npos)
        << program.log();
    EXPECT_NE(program.log().find("<6>shut down: port released\n"), std::string::npos)
        << program.log();
}

// The station program as the service runs it: its log, the notifications
// systemd reads (READY, the watchdog, a status line that follows the state,
// STOPPING), the weather file at its interval, the adapter gone and back.
TEST(HeadlessStation, MeasuresWritesTheWeatherFileAtTheIntervalAndLogsWhatHappens) {
    // Declared first so that it is destroyed last, after the processes and the socket that use
    // files in it.
    TempDir dir;
    // The settings name the link and not the terminal behind it, so a second simulator can later
    // take the adapter's place under the same name.
    SimProcess sim({"--temp", "-10.125", "--link", dir / "adapter"});
    const std::string settings = dir / "DS18B20.INI";
    const std::string weather = dir / "wx.txt";
    writeSettings(settings, weather, dir / "adapter");
    const std::string settingsBefore = readFile(settings);
    const std::string runtime = dir / "runtime";
    fs::create_directory(runtime);
    // Bound before the program starts, so that READY has somewhere to go.
    NotifySocket notify(runtime + "/notify");
    std::vector<std::string> env = serviceEnvironment(dir);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("NOTIFY_SOCKET=" + notify.path());
    // One second, in the microseconds systemd uses. It is short enough that a keep-alive must have
    // been sent by the time the test looks for one.
    env.push_back("WATCHDOG_USEC=1000000");
    // These two pieces are regular expressions for waitFor(), hence the escaped point and
    // brackets; the time of day is left open.
    const std::string at = " at \\d\\d:\\d\\d";
    const std::string last = " \\(last -10\\.1 °C" + at + "\\)";

    ThermometerProcess program({"--settings", settings}, env, stationPath());
    ASSERT_TRUE(program.waitForLog(
        "<6>port COM1 opened: " + (dir / "adapter") + " (" + sim.path() + ")", kGuard))
        << program.log();
    EXPECT_TRUE(program.waitForLog(
        "<6>sensor on COM1: family 28H, serial 0000015B1CA2H, ROM CRC OK", kGuard))
        << program.log();
    ASSERT_TRUE(program.waitForLog("<6>first reading on COM1: -10.1 °C", kGuard)) << program.log();
    const auto firstReading = steady_clock::now();
    // Checked without waiting: by the first reading the program must already have reported itself
    // ready.
    EXPECT_EQ(notify.received().count("READY=1"), 1u);
    EXPECT_TRUE(notify.waitFor("STATUS=on COM1, -10\\.1 °C" + at, kGuard)) << program.log();

    expectSensorLostAndBack(program, sim);
    EXPECT_TRUE(notify.waitFor("STATUS=on COM1, no answer from the sensor" + last, kGuard));
    EXPECT_EQ(notify.received().count("WATCHDOG=1"), 1u);
    EXPECT_FALSE(fs::exists(weather)) << "written before its interval";

    // The file is due only after a minute, so the usual 15 s guard would be too short here.
    ASSERT_TRUE(program.waitForLog("<6>weather file written: " + weather, 90s)) << program.log();
    // A minute after measuring began, which was a second before the first
    // reading.
    EXPECT_GE(steady_clock::now() - firstReading, 55s);
    const std::string report = readFile(weather);
    // -10.125 °C is -10.125 * 1.8 + 32 = 13.775 °F, rounded and padded to t014. Dots fill the wind
    // and gust fields, and both lines end in CR LF.
    EXPECT_TRUE(std::regex_match(report, std::regex("[A-Z][a-z]{2} \\d\\d \\d{4} \\d\\d:\\d\\d\r\n"
                                                    "\\.\\.\\./\\.\\.\\.g\\.\\.\\.t014\r\n")))
        << report;

    // The adapter goes away with its terminal, and comes back as a new one
    // behind the same link. Whether a tick finds the sensor silent before the
    // hang-up is seen is a matter of timing; the adapter gone is what must be
    // said.
    sim.stop(SIGTERM);
    EXPECT_TRUE(program.waitForLog("<4>adapter on COM1 gone", kGuard)) << program.log();
    EXPECT_TRUE(notify.waitFor("STATUS=COM1 adapter gone, waiting for it" + last, kGuard));
    // Uses the same link, but its own terminal path is a new one, which the log line must show.
    SimProcess back({"--temp", "-10.125", "--link", dir / "adapter"});
    EXPECT_TRUE(program.waitForLog(
        "<6>port COM1 opened: " + (dir / "adapter") + " (" + back.path() + ")", kGuard))
        << program.log();
    EXPECT_TRUE(program.waitForLog("<6>adapter on COM1 back", kGuard)) << program.log();
    EXPECT_TRUE(program.waitForLog("<6>first reading on COM1: -10.1 °C", kGuard)) << program.log();

    expectCleanEnd(program);
    EXPECT_EQ(notify.received().count("STOPPING=1"), 1u);
    // Compared only after the program has ended, so that a write at shut-down would be caught as
    // well.
    EXPECT_EQ(readFile(settings), settingsBefore) << "a service must not change its settings";
    // Said while the port was opened again and its sensor identified.
    const std::set<std::string> lines = notify.received();
    // A last reading in brackets without "no answer" can only belong to the second opening: on the
    // first there was no earlier reading to show. The set has kept the line even if it stood for
    // just a moment.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("STATUS=on COM1, ") && line.ends_with(")") &&
               line.find("(last -10.1 °C at ") != std::string::npos &&
               line.find("no answer") == std::string::npos;
    }));
}

// What existing units and scripts run: the windowed program's --headless is
// the same station.
TEST(HeadlessStation, TheThermometersHeadlessOptionRunsTheSameStation) {
    TempDir dir;
    SimProcess sim({"--temp", "21.4375"});
    // No program path is given here, unlike the tests that pass stationPath(), so this starts the
    // windowed program.
    ThermometerProcess program(
        {"--headless", "--print", "--port", sim.path(), "--settings", dir / "none.ini"},
        serviceEnvironment(dir));
    EXPECT_TRUE(program.waitForLog("<6>ds18b20-thermometer ", kGuard)) << program.log();
    const std::optional<std::string> printed = program.readOutputLine(kGuard);
    ASSERT_TRUE(printed) << program.log();
    EXPECT_NE(printed->find(" 21.4375 "), std::string::npos) << *printed;
    expectCleanEnd(program);
}

TEST(HeadlessStation, PrintsEachReadingExactlyAsTheSensorGaveIt) {
    TempDir dir;
    // 14 digits: the simulator adds the CRC byte.
    SimProcess sim({"--temp", "-10.125", "--rom", "28FFEEDDCCBBAA"});
    ThermometerProcess program({"--print", "--port", sim.path(), "--settings", dir / "none.ini"},
                               serviceEnvironment(dir), stationPath());
    // Three fields parted by single spaces: time with offset, temperature, serial.
    const std::regex line(
        "(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d) (\\S+) (\\S+)");
    for (int i = 0; i < 2; ++i) {
        const std::optional<std::string> printed = program.readOutputLine(kGuard);
        ASSERT_TRUE(printed) << program.log();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*printed, match, line)) << *printed;
        EXPECT_EQ(match[2], "-10.1250");
        // An exact comparison is sound because -10.125 is a sum of powers of two and has no
        // rounding in a double.
        EXPECT_EQ(std::stod(match[2]), -10.125);
        // The serial is printed with its bytes in reverse: the ROM code's FFEEDDCCBBAA, after the
        // family byte 28, becomes AABBCCDDEEFF.
        EXPECT_EQ(match[3], "AABBCCDDEEFF");
    }
    expectCleanEnd(program);
    // The settings file named on the command line never existed, and running and ending must not
    // create it.
    EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

// The temperature log's rows, in every month file under `folder`: each
// row's port and how many readings it holds.
std::vector<std::pair<std::string, int>> loggedRows(const fs::path& folder) {
    std::vector<std::pair<std::string, int>> rows;
    // Iterating over a folder that does not exist would throw; an empty result lets the caller
    // fail with the program's log instead.
    if (!fs::is_directory(folder)) return rows;
    for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
        std::istringstream lines(readFile(file.path()));
        std::string line;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
            // Counting from zero, field 4 is the number of readings and field 6 the port. Rows
            // with fewer than seven fields are passed over.
            if (fields.size() >= 7) rows.emplace_back(fields[6], std::stoi(fields[4]));
        }
    }
    return rows;
}

TEST(HeadlessStation, AReaderThatGoesAwayEndsItWithTheLastMinuteOnItsPort) {
    TempDir dir;
    SimProcess sim({});
    ThermometerProcess program(
        {"--headless", "--print", "--port", sim.path(), "--settings", dir / "none.ini"},
        serviceEnvironment(dir));
    // Waits for one printed reading, so that the pipe is closed on a program already measuring.
    ASSERT_TRUE(program.readOutputLine(kGuard)) << program.log();
    program.closeOutput();
    // The next reading finds no reader and ends the program by itself.
    const auto ending = program.stop(0, kGuard);
    ASSERT_TRUE(ending) << program.log();
    // An ordinary exit with 0 is asked for: death by SIGPIPE, the default for writing to a closed
    // pipe, would fail here and lose the last minute.
    EXPECT_TRUE(WIFEXITED(ending->status) && WEXITSTATUS(ending->status) == 0) << program.log();
    EXPECT_NE(program.log().find("<6>shutting down: standard output is closed\n"),
              std::string::npos)
        << program.log();

    const std::vector<std::pair<std::string, int>> rows =
        loggedRows(dir / "data/ds18b20-thermometer/log");
    ASSERT_FALSE(rows.empty()) << "no minute written; " << program.log();
    int readings = 0;
    for (const auto& [port, count] : rows) {
        // The port is part of each row, so the last minute has to be written while the port is
        // still held.
        EXPECT_EQ(port, "COM1") << "a row written after the port was released";
        readings += count;
    }
    // The one printed and the one that found the pipe closed, both measured.
    EXPECT_GE(readings, 2);
}

TEST(HeadlessStation, WhatWouldBeABoxIsAnErrorLineWithTheReason) {
    TempDir dir;
    ThermometerProcess program({"--port", dir / "no-such-tty", "--settings", dir / "none.ini"},
                               serviceEnvironment(dir), stationPath());
    // The line carries both the message a box would show and the system's reason for the failed
    // open.
    EXPECT_TRUE(program.waitForLog("<3>Port COM1 is not available. (open " + (dir / "no-such-tty") +
                                       ": No such file or directory; There is no such device.",
                                   kGuard))
        << program.log();
    // A missing port does not end the program: it is still running here, and SIGTERM has to end it
    // like any other.
    expectCleanEnd(program);
}

TEST(HeadlessStation, APortHeldByAnotherProgramIsTakenOnceItIsFree) {
    TempDir dir;
    SimProcess sim({});
    const std::vector<std::string> args{"--port", sim.path(), "--settings", dir / "none.ini"};
    ThermometerProcess holder(args, serviceEnvironment(dir), stationPath());
    // Only a reading proves that the first program holds the port; starting the second sooner
    // would leave it to chance which one gets it.
    ASSERT_TRUE(holder.waitForLog("<6>first reading on COM1", kGuard)) << holder.log();
    ThermometerProcess service(args, serviceEnvironment(dir), stationPath());
    EXPECT_TRUE(service.waitForLog("<3>Port COM1 is not available. (", kGuard)) << service.log();
    EXPECT_NE(service.log().find("Device or resource busy"), std::string::npos) << service.log();
    // Ending the holder frees the port. The second program is not restarted or told, so it has to
    // try again by itself.
    expectCleanEnd(holder);
    EXPECT_TRUE(service.waitForLog("<6>port COM1 opened: " + sim.path(), kGuard)) << service.log();
    EXPECT_TRUE(service.waitForLog("<6>first reading on COM1: 20.0 °C", kGuard)) << service.log();
    expectCleanEnd(service);
}

// The alerts as the service's log tells them: frost as it comes and goes.
TEST(HeadlessStation, FrostIsAWarningInTheLogAndItsEndAnInfoLine) {
    TempDir dir;
    SimProcess sim({"--temp", "-10.125", "--link", dir / "adapter"});
    const std::string settings = dir / "DS18B20.INI";
    writeSettings(settings, dir / "wx.txt", dir / "adapter");
    // The old text is read before writeFile() is called, so the file can be written over with
    // itself and one more section.
    writeFile(settings, readFile(settings) + "\n[Alerts]\nFrost=-5\n");
    ThermometerProcess program({"--settings", settings}, serviceEnvironment(dir), stationPath());
    // Only Frost is set, so this line also shows the defaults: no heat alert, and a lost sensor
    // reported after 10 minutes.
    EXPECT_TRUE(program.waitForLog(
        "<6>alerts: frost at or below -5.0 °C, heat off, sensor lost after 10 min", kGuard))
        << program.log();
    EXPECT_TRUE(program.waitForLog("<4>frost alert on COM1: -10.1 °C, at or below -5.0 °C", kGuard))
        << program.log();
    // The alert ends half a degree above its limit, at -5.0 + 0.5 = -4.5, so that a reading
    // wavering about -5 does not start and end it over and over. -4 is clear of that margin.
    ASSERT_EQ(sim.command("temp -4"), "ok temp -4");
    EXPECT_TRUE(program.waitForLog("<6>frost alert on COM1 over: -4.0 °C, above -4.5 °C", kGuard))
        << program.log();
    expectCleanEnd(program);
    // Searched after the end, when the log covers both the start and the end of the alert.
    EXPECT_EQ(program.log().find("desktop notification"), std::string::npos)
        << "a service sends none";
}

TEST(WindowedProgram, LogsTheSameLines) {
    TempDir dir;
    SimProcess sim({"--link", dir / "adapter"});
    const std::string settings = dir / "DS18B20.INI";
    writeSettings(settings, dir / "wx.txt", dir / "adapter");
    std::vector<std::string> env = serviceEnvironment(dir);
    // Qt's offscreen platform lets the window be created with no display.
    env.push_back("QT_QPA_PLATFORM=offscreen");

    ThermometerProcess program({"--settings", settings}, env);
    ASSERT_TRUE(program.waitForLog("<6>port COM1 opened: " + (dir / "adapter"), kGuard))
        << program.log();
    EXPECT_TRUE(program.waitForLog(
        "<6>sensor on COM1: family 28H, serial 0000015B1CA2H, ROM CRC OK", kGuard))
        << program.log();
    ASSERT_TRUE(program.waitForLog("<6>first reading on COM1: 20.0 °C", kGuard)) << program.log();
    expectSensorLostAndBack(program, sim);
    expectCleanEnd(program);
}

// The windowed program's alerts are the same lines; with no session bus to
// show them on, one more line says so, once.
TEST(WindowedProgram, AlertsAreTheSameLinesAndAMissingDesktopIsOneMore) {
    TempDir dir;
    SimProcess sim({"--link", dir / "adapter"});
    const std::string settings = dir / "DS18B20.INI";
    writeSettings(settings, dir / "wx.txt", dir / "adapter");
    // The simulator's unset temperature is 20.0 °C, so the first reading is already over this
    // limit.
    writeFile(settings, readFile(settings) + "\n[Alerts]\nHeat=15\n");
    std::vector<std::string> env = serviceEnvironment(dir);
    env.push_back("QT_QPA_PLATFORM=offscreen");

    ThermometerProcess program({"--settings", settings}, env);
    EXPECT_TRUE(program.waitForLog("<4>heat alert on COM1: 20.0 °C, at or above 15.0 °C", kGuard))
        << program.log();
    EXPECT_TRUE(program.waitForLog(
        "<4>desktop notification not shown (the alerts are still logged): ", kGuard))
        << program.log();
    // The margin lies below the limit for heat: 15.0 - 0.5 = 14.5, and 14 is under it.
    ASSERT_EQ(sim.command("temp 14"), "ok temp 14");
    EXPECT_TRUE(program.waitForLog("<6>heat alert on COM1 over: 14.0 °C, below 14.5 °C", kGuard))
        << program.log();
    expectCleanEnd(program);
    const std::string& log = program.log();
    std::size_t count = 0;
    // Counts every occurrence in the finished log. The alert has both started and ended by now,
    // two occasions for a notification, but the missing desktop may be mentioned only once.
    for (std::size_t at = log.find("desktop notification"); at != std::string::npos;
         at = log.find("desktop notification", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << log;
}

}  // namespace
}  // namespace thermo::testing
