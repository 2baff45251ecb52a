// The search against a peer: digitemp finds the sensors of a shared bus with
// its own SEARCH ROM, and this link's search over the real port layer must
// find the same codes on the same simulator, on the real clock.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <regex>
#include <set>

#include "link/one_wire_link.h"
#include "link/qt_serial_port.h"
#include "link/rom_search.h"
#include "state/sensor_table.h"
#include "tests/link/child_process.h"

extern char** environ;

namespace thermo {
namespace {

// What `argv` prints on standard output, run directly (no shell) in
// `folder`; none when it cannot be started.
std::optional<std::string> runIn(const std::string& folder, std::vector<std::string> argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return text;
}

std::set<std::string> romsIn(const std::string& text) {
    // digitemp -i: "ROM #0 : 28A21C5B01000096"
    static const std::regex line("ROM #[0-9]+ : ([0-9A-F]{16})");
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
         it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

TEST(SearchAgainstDigitemp, BothFindTheSameSensorsOnTheSameBus) {
    testing::ChildProcess sim({THERMO_SIM, "--sensors", "3", "--other-device", "01"});
    const std::string path = sim.readLine().value_or("");
    ASSERT_FALSE(path.empty());

    std::set<std::string> ours;
    RomSearchResult found;
    {
        QtSerialPortLayer port([&path](const std::string& name) -> std::optional<std::string> {
            if (name == "COM1") return path;
            return std::nullopt;
        });
        SteadyTickClock clock;
        OneWireLink link{port, clock};
        ASSERT_TRUE(port.OpenCOM("COM1"));
        port.SetCOMTo(-1, 0, 0, 0, 0);
        found = SearchRom(link);
        port.CloseCOM();
    }
    EXPECT_EQ(found.outcome, RomSearchResult::Outcome::Complete);
    EXPECT_EQ(found.others.size(), 1u) << "the other device, which digitemp does not list";
    for (const RomCode& rom : found.sensors) ours.insert(romDigitsText(rom).toStdString());
    ASSERT_EQ(ours.size(), 3u);

    // digitemp writes its .digitemprc into the folder it runs in.
    QTemporaryDir folder;
    const std::optional<std::string> listed =
        runIn(folder.path().toStdString(), {"digitemp_DS9097", "-q", "-i", "-s", path});
    ASSERT_TRUE(listed.has_value()) << "install digitemp (scripts/install-deps.sh)";
    EXPECT_EQ(romsIn(*listed), ours) << *listed;
}

}  // namespace
}  // namespace thermo
