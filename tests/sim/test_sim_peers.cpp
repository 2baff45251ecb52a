// Other 1-Wire software reads the simulator: digitemp and OWFS's owserver
// talk to a passive serial adapter with their own code, so agreeing with
// them shows the simulator behaves like the hardware, not only like our link.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/sim_process.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace thermo::testing {
namespace {

namespace fs = std::filesystem;

// Asks the shell to look the program up in PATH; only the exit status counts. The tests assert on
// the answer, so a missing tool makes them fail and not pass silently.
bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0;
}

TEST(Digitemp, FindsTheSensorAndReadsTheTemperatureItWasGiven) {
    ASSERT_TRUE(installed("digitemp_DS9097")) << "install digitemp (scripts/install-deps.sh)";
    // What the simulator is told and what digitemp should print with four decimals. 125 and -55
    // are the ends of the sensor's range, 0.0625 is its smallest step, and -10.125 tests a
    // negative fraction.
    const std::pair<const char*, const char*> cases[] = {
        {"-10.125", "-10.1250"}, {"125", "125.0000"}, {"-55", "-55.0000"}, {"0.0625", "0.0625"}};
    for (const auto& [celsius, shown] : cases) {
        SimProcess sim({"--temp", celsius});
        TempDir dir;
        const std::string config = dir / ".digitemprc";
        // The first run searches the bus and writes the sensors it finds to the configuration; the
        // second run reads from that file, so the order matters. Each case has a new terminal and
        // a new directory, so no earlier configuration is reused.
        const std::string init = runShellCommand(
            "cd " + dir.path() + " && digitemp_DS9097 -q -i -s " + sim.path() + " -c " + config);
        ASSERT_NE(init.find("28A21C5B01000096"), std::string::npos) << init;
        const std::string reading = runShellCommand(
            "cd " + dir.path() + " && digitemp_DS9097 -q -a -c " + config + " -o '%R %.4C'");
        // The format prints the ROM code and the temperature side by side, which ties the value to
        // this sensor.
        EXPECT_NE(reading.find(std::string("28A21C5B01000096 ") + shown), std::string::npos)
            << celsius << ": " << reading;
    }
}

TEST(Digitemp, FindsEverySensorOfASharedBusAndReadsEachOnItsOwn) {
    ASSERT_TRUE(installed("digitemp_DS9097")) << "install digitemp (scripts/install-deps.sh)";
    SimProcess sim({"--sensors", "3", "--other-device", "01", "--temp", "-4.25"});
    ASSERT_EQ(sim.command("sensor 3 temp 31.5"), "ok sensor 3 temp 31.5");
    const std::string status = sim.command("status");
    // The first sensor has the default ROM; the codes of the others are taken from the status
    // line, as 16 hex digits after the key.
    std::vector<std::string> roms = {"28A21C5B01000096"};
    for (const char* key : {" sensor2=", " sensor3="}) {
        const std::size_t at = status.find(key);
        ASSERT_NE(at, std::string::npos) << status;
        roms.push_back(status.substr(at + std::strlen(key), 16));
    }
    TempDir dir;
    const std::string config = dir / ".digitemprc";
    const std::string init = runShellCommand("cd " + dir.path() + " && digitemp_DS9097 -q -i -s " +
                                             sim.path() + " -c " + config);
    const std::string reading = runShellCommand(
        "cd " + dir.path() + " && digitemp_DS9097 -q -a -c " + config + " -o '%R %.4C'");
    // In the order of roms. The second sensor starts half a degree above the first, -4.25 + 0.5 =
    // -3.75; the third shows the value set by command.
    const char* shown[] = {"-4.2500", "-3.7500", "31.5000"};
    for (std::size_t i = 0; i < roms.size(); ++i) {
        EXPECT_NE(init.find(roms[i] + " : DS18B20"), std::string::npos) << roms[i] << init;
        EXPECT_NE(reading.find(roms[i] + " " + shown[i]), std::string::npos)
            << roms[i] << ": " << reading;
    }
}

// A TCP port on localhost that nothing listens on just now.
int freeLocalPort() {
    // The port stays 0 in the zeroed address, which makes the kernel choose a free one at bind;
    // getsockname then tells which. The socket is closed before returning so that the server can
    // bind the port itself.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// Runs owserver as a child process for the lifetime of the object. The constructor does not wait
// for the server to be ready; read does that, so the first request should be a read and not a
// list. The object owns the process, and a copy would signal and wait for it a second time.
class Owserver {
  public:
    Owserver(const std::string& port, int tcpPort)
        : server_("127.0.0.1:" + std::to_string(tcpPort)) {
        pid_ = ::fork();
        // execlp returns only when it fails, and _exit then ends the child before it can go on
        // running the tests. --foreground keeps the server in this very process, so that pid_ is
        // the one to signal later.
        if (pid_ == 0) {
            const std::string passive = "--passive=" + port;
            ::execlp("owserver", "owserver", passive.c_str(), "-p", server_.c_str(), "--foreground",
                     "--error_level=0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Waiting after the signal reaps the child and makes sure the server has let go of the
    // terminal before the test goes on.
    ~Owserver() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // owread's output for `path`, waiting for the server to come up.
    std::string read(const std::string& path) {
        std::string out;
        // At least ten seconds in all, 200 tries with 50 ms between them. If none succeeds, the
        // last output is returned, and the caller's comparison fails on it.
        for (int tries = 0; tries < 200; ++tries) {
            out = runShellCommand("owread -s " + server_ + " " + path);
            // Leaving out the first letter matches both Error and error.
            if (!out.empty() && out.find("rror") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return out;
    }

    // Asks once without retrying, so it relies on an earlier read having found the server up.
    std::string list(const std::string& path) {
        return runShellCommand("owdir -s " + server_ + " " + path);
    }

  private:
    std::string server_;
    pid_t pid_ = -1;
};

TEST(Owserver, ReadsTheTemperatureItWasGivenAndFollowsChanges) {
    ASSERT_TRUE(installed("owserver") && installed("owread"))
        << "install owserver and ow-shell (scripts/install-deps.sh)";
    SimProcess sim({"--temp", "-10.125"});
    // Declared after the simulator and so destroyed first: the server stops while its terminal
    // still exists.
    Owserver server(sim.path(), freeLocalPort());
    // uncached makes the server ask the sensor each time; a cached value could hide the changes
    // made below.
    const std::string path = "/uncached/28.A21C5B010000/temperature";
    // Exact comparison works because sixteenths of a degree have an exact binary form. Text that
    // is not a number would become 0, which no case expects.
    EXPECT_DOUBLE_EQ(std::atof(server.read(path).c_str()), -10.125);
    for (const char* celsius : {"125", "-55", "23.5625"}) {
        ASSERT_EQ(sim.command(std::string("temp ") + celsius), std::string("ok temp ") + celsius);
        const std::string out = server.read(path);
        EXPECT_DOUBLE_EQ(std::atof(out.c_str()), std::atof(celsius)) << out;
    }
    EXPECT_NE(server.list("/uncached/").find("28.A21C5B010000"), std::string::npos);
}

TEST(Owserver, ListsEveryDeviceOfASharedBusAndReadsEachSensor) {
    ASSERT_TRUE(installed("owserver") && installed("owread"))
        << "install owserver and ow-shell (scripts/install-deps.sh)";
    SimProcess sim({"--sensors", "3", "--other-device", "01", "--temp", "12.5"});
    ASSERT_EQ(sim.command("sensor 2 temp -7.25"), "ok sensor 2 temp -7.25");
    const std::string status = sim.command("status");
    Owserver server(sim.path(), freeLocalPort());
    // owserver names a device "FF.SSSSSSSSSSSS": family, then the serial as
    // the bus sends it.
    const auto owName = [](const std::string& rom) {
        // Leaves out the CRC at the end: 28A21C5B01000096 becomes 28.A21C5B010000.
        return rom.substr(0, 2) + "." + rom.substr(2, 12);
    };
    std::vector<std::pair<std::string, double>> sensors = {{"28A21C5B01000096", 12.5}};
    // The second value was set by command; the third is the starting one, two half-degree steps
    // above 12.5.
    for (const auto& [key, celsius] : {std::pair<const char*, double>{" sensor2=", -7.25},
                                       std::pair<const char*, double>{" sensor3=", 13.5}}) {
        const std::size_t at = status.find(key);
        ASSERT_NE(at, std::string::npos) << status;
        sensors.emplace_back(status.substr(at + std::strlen(key), 16), celsius);
    }
    for (const auto& [rom, celsius] : sensors) {
        const std::string out = server.read("/uncached/" + owName(rom) + "/temperature");
        EXPECT_DOUBLE_EQ(std::atof(out.c_str()), celsius) << rom << ": " << out;
    }
    // Taken after the reads, when the server is known to answer.
    const std::string listing = server.list("/uncached/");
    for (const auto& [rom, celsius] : sensors)
        EXPECT_NE(listing.find(owName(rom)), std::string::npos) << rom << listing;
    const std::size_t other = status.find(" other=");
    ASSERT_NE(other, std::string::npos);
    // The key has 7 characters, and the 16 digits after it are the device's ROM code. This device
    // has no temperature to read, so being listed is all that is checked.
    EXPECT_NE(listing.find(owName(status.substr(other + 7, 16))), std::string::npos) << listing;
}

}  // namespace
}  // namespace thermo::testing
