// ds18b20-sim driven from outside, as a serial port program drives it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "link/crc8.h"
#include "tests/sim/sim_process.h"
#include "tests/support/temp_dir.h"

namespace thermo::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Family code, six serial bytes, then the CRC. Running the CRC over all eight bytes gives 0, which
// is how the tests below recognise an intact code.
const Bytes kDefaultRom = {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};

// Reset, then READ ROM (0x33), which carries no address and so gives a clean code only with a
// single device on the bus. Without a presence pulse the result is empty and cannot equal an
// expected code.
Bytes readRom(PtyClient& client) {
    if (!client.reset()) return {};
    client.touch(0x33);
    return client.read(8);
}

// Runs a whole measurement with SKIP ROM (0xCC), so it suits a bus with one sensor: convert
// (0x44), wait, then reset and read the scratchpad (0xBE). The ninth byte is the CRC, so the sum
// over all nine must be 0. The result is in sixteenths of a degree.
std::int16_t measure(PtyClient& client) {
    EXPECT_TRUE(client.reset());
    client.touch(0xCC);
    client.touch(0x44);
    // Until the conversion is done its read slots give 0.
    while (client.touch(0xFF) == 0x00) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(client.reset());
    client.touch(0xCC);
    client.touch(0xBE);
    const Bytes pad = client.read(9);
    EXPECT_EQ(crc8(pad), 0);
    // The low byte comes first, and the cast restores the sign. For 20 degrees the bytes are 0x40
    // and 0x01, giving 0x0140 = 320; for -55 they give 0xFC90, which is -880.
    return static_cast<std::int16_t>(pad[0] | (pad[1] << 8));
}

TEST(SimExecutable, FirstLineIsTheTerminalThatServesTheBus) {
    SimProcess sim({"--conversion-ms", "20"});
    // rfind with position 0 tests for a prefix.
    ASSERT_EQ(sim.path().rfind("/dev/pts/", 0), 0u) << sim.path();
    PtyClient client(sim.path());
    ASSERT_TRUE(client.isOpen());
    EXPECT_TRUE(::isatty(client.fd()));
    EXPECT_EQ(readRom(client), kDefaultRom);
    // No temperature was given, so this also fixes the default at 20 degrees.
    EXPECT_EQ(measure(client), 20 * 16);
}

TEST(SimExecutable, OptionsSetTheSensorAndTheFaults) {
    // The echo to the reset byte 0xF0 tells the bus states apart; an empty value stands for no
    // echo at all.
    struct Case {
        std::vector<std::string> args;
        std::optional<std::uint8_t> resetEcho;
    };
    // A presence pulse pulls one more bit low and turns 0xF0 into 0xE0, an empty bus returns the
    // byte unchanged, and a shorted one holds every bit low. The stuck-high sensor still answers a
    // reset, so this echo alone does not reveal that fault.
    const Case cases[] = {
        {{}, 0xE0},
        {{"--no-sensor"}, 0xF0},
        {{"--no-adapter"}, std::nullopt},
        {{"--shorted"}, 0x00},
        {{"--stuck-high"}, 0xE0},
    };
    for (const Case& c : cases) {
        SimProcess sim(c.args);
        PtyClient client(sim.path());
        // Where no echo is expected the wait has to run out, so it is kept short; the longer limit
        // leaves a slow machine time to answer.
        EXPECT_EQ(client.exchange(0xF0, c.resetEcho ? 2000 : 200), c.resetEcho)
            << (c.args.empty() ? "" : c.args[0]);
    }
    SimProcess sim({"--rom", "28FF641E0F1603", "--temp", "-55", "--conversion-ms", "10"});
    PtyClient client(sim.path());
    const Bytes rom = readRom(client);
    EXPECT_EQ(Bytes(rom.begin(), rom.begin() + 7),
              (Bytes{0x28, 0xFF, 0x64, 0x1E, 0x0F, 0x16, 0x03}));
    EXPECT_EQ(crc8(rom), 0) << "the CRC byte was added";
    EXPECT_EQ(measure(client), -55 * 16);
}

// The ROM code `status` gives for sensor `number` (2 and up).
Bytes romFromStatus(const std::string& status, int number) {
    // The leading space and the equals sign make the key match a whole field name only.
    const std::string key = " sensor" + std::to_string(number) + "=";
    const std::size_t at = status.find(key);
    if (at == std::string::npos) return {};
    Bytes rom;
    // Two hex digits make one byte. The key for sensor 2 has 9 characters, so byte 0 starts at
    // offset 9 from the match and byte 7 at offset 23.
    for (std::size_t i = 0; i < 8; ++i)
        rom.push_back(static_cast<std::uint8_t>(
            std::stoul(status.substr(at + key.size() + 2 * i, 2), nullptr, 16)));
    return rom;
}

// SKIP ROM lets every sensor on the bus start converting at once. A 0 from any of them pulls the
// shared line low, so the wait ends only when the slowest has finished.
void convertAll(PtyClient& client) {
    EXPECT_TRUE(client.reset());
    client.touch(0xCC);
    client.touch(0x44);
    while (client.touch(0xFF) == 0x00) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// MATCH ROM (0x55) and the eight ROM bytes select one sensor; the others stay silent until the
// next reset. This only reads the scratchpad, so convertAll has to run first for a fresh value.
std::int16_t matchedTemperature(PtyClient& client, const Bytes& rom) {
    EXPECT_TRUE(client.reset());
    client.touch(0x55);
    for (std::uint8_t b : rom) client.touch(b);
    client.touch(0xBE);
    const Bytes pad = client.read(9);
    EXPECT_EQ(crc8(pad), 0);
    return static_cast<std::int16_t>(pad[0] | (pad[1] << 8));
}

TEST(SimExecutable, SeveralSensorsShareTheBusAndEachTakesItsOwnCommands) {
    SimProcess sim(
        {"--sensors", "3", "--other-device", "01", "--temp", "10", "--conversion-ms", "10"});
    const std::string status = sim.command("status");
    const Bytes second = romFromStatus(status, 3 - 1);
    const Bytes third = romFromStatus(status, 3);
    ASSERT_EQ(second.size(), 8u) << status;
    ASSERT_EQ(third.size(), 8u) << status;
    EXPECT_NE(status.find(" other=01"), std::string::npos) << status;

    PtyClient client(sim.path());
    // The bits of all answers are merged on the wire, where a 0 wins over a 1, so the code read
    // belongs to no device and its CRC fails.
    EXPECT_NE(crc8(readRom(client)), 0) << "all answer READ ROM at once";
    convertAll(client);
    EXPECT_EQ(matchedTemperature(client, kDefaultRom), 10 * 16);
    // Each further sensor starts half a degree warmer than the one before: 10, 10.5 and 11
    // degrees, or 160, 168 and 176 sixteenths.
    EXPECT_EQ(matchedTemperature(client, second), 10 * 16 + 8);
    EXPECT_EQ(matchedTemperature(client, third), 11 * 16);

    EXPECT_EQ(sim.command("sensor 2 temp 4.5"), "ok sensor 2 temp 4.5");
    EXPECT_EQ(sim.command("sensor 3 remove"), "ok sensor 3 remove");
    // Without a sensor number the command goes to the first sensor; the checks below show that the
    // second keeps its own value.
    EXPECT_EQ(sim.command("temp -1"), "ok temp -1");
    // A new temperature reaches the scratchpad only through a conversion.
    convertAll(client);
    EXPECT_EQ(matchedTemperature(client, second), static_cast<std::int16_t>(4.5 * 16));
    EXPECT_EQ(matchedTemperature(client, kDefaultRom), -16);
    // Written out because matchedTemperature insists on a valid CRC. The reset still succeeds, as
    // the other devices give the presence pulse, but after the address nobody pulls the line low
    // and every read slot gives 1.
    EXPECT_TRUE(client.reset());
    client.touch(0x55);
    for (std::uint8_t b : third) client.touch(b);
    client.touch(0xBE);
    EXPECT_EQ(client.read(9), Bytes(9, 0xFF)) << "a removed sensor answers nothing";
}

TEST(SimExecutable, LinkPointsAtTheTerminalAndGoesAtTheStopSignal) {
    // Both signals have to end in an orderly exit with status 0, not in death by the signal.
    for (int signal : {SIGTERM, SIGINT}) {
        TempDir dir;
        const fs::path link = dir / "ttyDS";
        SimProcess sim({"--link", link.string()});
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), sim.path());
        {
            // The client opens the link and not the path behind it, and the inner block closes it
            // before the simulator is stopped.
            PtyClient client(link.string());
            EXPECT_TRUE(client.reset());
        }
        const int status = sim.stop(signal);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // symlink_status looks at the link itself. A plain exists follows it and would report a
        // leftover link as gone once its terminal has vanished.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << signal;
    }
}

TEST(SimExecutable, LinkReplacesAStaleLinkButNeverAFile) {
    TempDir dir;
    const fs::path stale = dir / "stale";
    // The target does not exist, as after a simulator that ended without removing its link.
    fs::create_symlink("/dev/pts/nonexistent", stale);
    {
        SimProcess sim({"--link", stale.string()});
        EXPECT_EQ(fs::read_symlink(stale).string(), sim.path());
    }

    const fs::path file = dir / "file";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the simulator starts.
    std::ofstream(file) << "keep me\n";
    SimProcess sim({"--link", file.string()});
    EXPECT_EQ(sim.path(), "") << "no terminal is announced";
    EXPECT_NE(sim.readErrorLine().find("not a symbolic link"), std::string::npos);
    // Status 1 means it gave up by itself, since a stop signal ends a running simulator with 0.
    // Rejected options give 2 instead.
    const int status = sim.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST(SimExecutable, CommandsChangeTheSensorWhileItRuns) {
    SimProcess sim({"--conversion-ms", "10"});
    PtyClient client(sim.path());
    EXPECT_EQ(measure(client), 20 * 16);

    EXPECT_EQ(sim.command("temp -12.5"), "ok temp -12.5");
    EXPECT_EQ(measure(client), -12.5 * 16);
    EXPECT_EQ(sim.command("temp 125"), "ok temp 125");
    EXPECT_EQ(measure(client), 125 * 16);

    EXPECT_EQ(sim.command("fault no-sensor on"), "ok fault no-sensor on");
    EXPECT_FALSE(client.reset());
    EXPECT_EQ(sim.command("fault no-sensor off"), "ok fault no-sensor off");
    EXPECT_TRUE(client.reset());

    EXPECT_EQ(sim.command("sensor remove"), "ok sensor remove");
    EXPECT_FALSE(client.reset());
    EXPECT_EQ(sim.command("sensor return"), "ok sensor return");
    EXPECT_TRUE(client.reset());
    client.touch(0xCC);
    client.touch(0xBE);
    // 0x0550 is 1360 sixteenths, or 85 degrees, the DS18B20's value before its first conversion.
    // The 125 degrees set earlier must not show, since nothing has been converted since the sensor
    // came back.
    EXPECT_EQ(client.read(2), (Bytes{0x50, 0x05})) << "back at power-on";

    // Puts 125 degrees (0x07D0) in the scratchpad, so that the power cycle has something to erase.
    EXPECT_EQ(measure(client), 125 * 16);
    EXPECT_EQ(sim.command("sensor power-cycle"), "ok sensor power-cycle");
    EXPECT_TRUE(client.reset());
    client.touch(0xCC);
    client.touch(0xBE);
    EXPECT_EQ(client.read(2), (Bytes{0x50, 0x05})) << "power-cycled";
    // A rate of 1 hits every conversion, which makes the outcome certain.
    EXPECT_EQ(sim.command("brownouts 1"), "ok brownouts 1");
    EXPECT_EQ(measure(client), 0x0550) << "the conversion lost to a brownout";
    EXPECT_EQ(sim.command("brownouts 0"), "ok brownouts 0");
    EXPECT_EQ(measure(client), 125 * 16);

    EXPECT_EQ(sim.command("fault bad-rom-crc on"), "ok fault bad-rom-crc on");
    EXPECT_NE(crc8(readRom(client)), 0);
    EXPECT_EQ(sim.command("fault bad-rom-crc off"), "ok fault bad-rom-crc off");
}

TEST(SimExecutable, AWrongCommandIsReportedAndChangesNothing) {
    SimProcess sim({"--temp", "21.5"});
    const std::string before = sim.command("status");
    // Makes sure the reference really is a status line that shows the starting temperature;
    // otherwise the comparisons below would prove little.
    ASSERT_EQ(before.rfind("status temp=21.5 ", 0), 0u) << before;
    for (const char* wrong :
         {"tmp 20", "temp", "temp warm", "temp 1 2", "fault shorted maybe", "fault melted on",
          "bit-errors 1.5", "latency-ms -3", "rom 28A2", "sensor unplug", "status now"}) {
        // Sent without waiting for a reply, because a refusal is reported on the error stream and
        // read from there.
        sim.send(wrong);
        const std::string error = sim.readErrorLine();
        EXPECT_EQ(error.rfind("ds18b20-sim: ", 0), 0u) << wrong << ": " << error;
        EXPECT_EQ(sim.command("status"), before) << wrong;
    }
}

TEST(SimExecutable, KeepsServingWithoutInput) {
    SimProcess background({}, false);
    PtyClient client(background.path());
    EXPECT_EQ(readRom(client), kDefaultRom);

    // Here the input exists at first and ends while the simulator runs; the end of input must not
    // count as quit.
    SimProcess endedLater({});
    endedLater.closeInput();
    PtyClient second(endedLater.path());
    EXPECT_EQ(readRom(second), kDefaultRom);
}

TEST(SimExecutable, TheClientsLineSettingsShapeTheEcho) {
    // setC and setI are added to the flags the client already has. An empty echo means the byte
    // must never arrive.
    struct Case {
        const char* what;
        tcflag_t setC, setI;
        std::uint8_t byte;
        std::optional<std::uint8_t> echo;
    };
    const Case cases[] = {
        {"8N1", 0, 0, 0xF0, 0xE0},
        // A pseudo-terminal keeps 8 data bits, no parity and its receiver on
        // whatever the client asks; the echo is that of 8N1.
        {"asks for 7E1", CS7 | PARENB, 0, 0xF0, 0xE0},
        {"two stop bits", CSTOPB, 0, 0xF0, 0xE0},
        // 0x00 at 9600 is a reset whose presence pulse covers the stop bit:
        // a framing error, passed on unchecked, read as 0 when checked,
        // dropped when errors are ignored.
        {"framing error, not checked", 0, 0, 0x00, 0x00},
        {"framing error, checked", 0, INPCK, 0x00, 0x00},
        {"framing error, ignored", 0, INPCK | IGNPAR, 0x00, std::nullopt},
        {"good frame, errors ignored", 0, INPCK | IGNPAR, 0xF0, 0xE0},
    };
    SimProcess sim({});
    for (const Case& c : cases) {
        PtyClient client(sim.path());
        termios tio = client.attributes();
        tio.c_cflag |= c.setC;
        tio.c_iflag |= c.setI;
        client.setAttributes(tio);
        // Read back from the terminal, since setting attributes can succeed without all of them
        // being taken. CSTOPB is left out of the mask, so the two-stop-bit case may keep its flag.
        EXPECT_EQ(client.attributes().c_cflag & (CSIZE | PARENB | CREAD), CS8 | CREAD) << c.what;
        EXPECT_EQ(client.exchange(c.byte, c.echo ? 2000 : 200), c.echo) << c.what;
    }
}

// Runs `body` as an unprivileged user when the test runs as root, since root
// passes an exclusive hold; returns what it returned.
bool asUnprivilegedUser(const std::string& path, bool (*body)(const std::string&)) {
    // An ordinary user needs no child process; the body runs right here.
    if (::geteuid() != 0) return body(path);
    ::chmod(path.c_str(), 0666);
    // The drop of rights cannot be undone, so it happens in a child. Only the exit status comes
    // back, which is why the body returns a bool and makes no test expectations of its own.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. _exit
        // skips destructors and exit handlers, so the child does not tear down objects that belong
        // to the parent's test.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(body(path) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A failed drop of rights (2), a false result (1) and death by a signal all count as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SimExecutable, AClientCanCloseAndOpenAgainAlsoAfterAnExclusiveHold) {
    SimProcess sim({});
    for (int round = 0; round < 3; ++round) {
        PtyClient client(sim.path());
        EXPECT_EQ(readRom(client), kDefaultRom) << round;
    }
    // The lambda captures nothing, as the function pointer parameter demands, so the path comes in
    // as an argument.
    const bool ok = asUnprivilegedUser(sim.path(), [](const std::string& path) {
        for (int round = 0; round < 3; ++round) {
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
            // After TIOCEXCL further opens fail with EBUSY, except for a privileged process.
            if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0) return false;
            // Held: nobody else gets in.
            if (::open(path.c_str(), O_RDWR | O_NOCTTY) >= 0 || errno != EBUSY) return false;
            ::close(fd);
            // A serial port is free again after its last close; the
            // simulator frees its terminal as soon as it sees the close.
            std::optional<PtyClient> again;
            // Up to 2000 tries with 1 ms between them, so about two seconds at least before giving
            // up.
            for (int tries = 0; tries < 2000; ++tries) {
                // emplace destroys the previous failed client before it opens a new one.
                again.emplace(path);
                if (again->isOpen()) break;
                // Only EBUSY is worth another try. errno has to be looked at here, before another
                // call can overwrite it.
                if (errno != EBUSY) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Also catches the loop running out of tries. The client closes at the end of the
            // round, which frees the terminal for the next exclusive hold.
            if (!again->isOpen() || !again->reset()) return false;
        }
        return true;
    });
    EXPECT_TRUE(ok);
}

TEST(SimExecutable, BytesSentTogetherComeBackTogetherAfterOneLatency) {
    // As from a USB adapter: the latency is per round trip, not per echo.
    SimProcess sim({"--latency-ms", "40"});
    PtyClient client(sim.path());
    client.setLine(B115200);
    const std::uint8_t burst[8] = {0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00};
    const auto sent = std::chrono::steady_clock::now();
    // One write hands over all eight bytes together; separate writes could each be charged a
    // latency of their own.
    ASSERT_EQ(::write(client.fd(), burst, sizeof burst), 8);
    Bytes echoes;
    // The echoes may arrive in several pieces, so they are collected until eight are there. A
    // silence of two seconds ends the loop, and the comparison below then fails.
    while (echoes.size() < 8) {
        pollfd p{client.fd(), POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        std::uint8_t buffer[8];
        const ssize_t got = ::read(client.fd(), buffer, 8 - echoes.size());
        if (got <= 0) break;
        echoes.insert(echoes.end(), buffer, buffer + got);
    }
    const auto took = std::chrono::steady_clock::now() - sent;
    // Nobody reads on a read slot without a command, so each comes back as
    // sent.
    EXPECT_EQ(echoes, Bytes(burst, burst + 8));
    // The lower bound shows that the latency is applied, the upper one (320 ms) that it is not
    // applied to each byte.
    EXPECT_GE(took, std::chrono::milliseconds(40));
    EXPECT_LT(took, std::chrono::milliseconds(8 * 40));  // not one latency per echo
}

TEST(SimExecutable, HelpListsEveryCommandAndBadOptionsAreRefused) {
    {
        SimProcess help({"--help"});
        // path() holds the first line of output whatever it says, so here it is the first line of
        // the help and is put back in front.
        const std::string text = help.path() + "\n" + help.readRest();
        for (const char* command :
             {"temp CELSIUS", "rom HEX", "conversion-ms N", "fault NAME on|off", "no-sensor",
              "no-adapter", "shorted", "stuck-high", "bad-rom-crc", "bit-errors RATE",
              "latency-ms N", "wire-time on|off", "sensor remove|return", "status", "quit",
              "--sensors N", "--other-device FAMILY", "sensor K COMMAND"})
            EXPECT_NE(text.find(command), std::string::npos) << command;
        for (const char* fault :
             {"supply-collapse", "--supply-collapse", "noise RATE", "--noise RATE", "--brownouts"})
            EXPECT_NE(text.find(fault), std::string::npos) << fault;
    }
    // The first entry spells out its type because the loop cannot deduce one from nested braces.
    // The sensor counts 0 and 9 lie just outside the range, 28 is the DS18B20's own family, and a
    // family code needs both digits, so 1 is refused where 01 is accepted.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--temp", "warm"},
                                                 {"--temp"},
                                                 {"--bit-errors", "2"},
                                                 {"--noise", "-0.1"},
                                                 {"--rom", "XYZ"},
                                                 {"--sensors", "0"},
                                                 {"--sensors", "9"},
                                                 {"--other-device", "28"},
                                                 {"--other-device", "1"},
                                                 {"--frobnicate"}}) {
        SimProcess sim(args);
        EXPECT_EQ(sim.path(), "");
        // The message has to name the option at fault.
        EXPECT_NE(sim.readErrorLine().find(args[0]), std::string::npos) << args[0];
        const int status = sim.stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0];
    }
}

}  // namespace
}  // namespace thermo::testing
