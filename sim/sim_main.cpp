// ds18b20-sim: the passive adapter and one or several DS18B20s on a
// pseudo-terminal, for running the thermometer, its tests and other 1-Wire
// software without the hardware.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/adapter_bus.h"
#include "sim/pty_server.h"
#include "sim/sim_commands.h"

namespace {

using namespace thermo;

constexpr const char* kUsage =
    "Usage: ds18b20-sim [--temp CELSIUS] [--sensors N] [--link PATH] [options]\n"
    "Serves a simulated passive RS-232 1-Wire adapter with one DS18B20 (or N) on\n"
    "a pseudo-terminal. The first line of output is the path of the terminal to\n"
    "open as the serial port. Runs until SIGTERM, SIGINT or SIGHUP (or 'quit');\n"
    "it keeps running when standard input ends.\n"
    "\n"
    "Options:\n"
    "  --temp CELSIUS       temperature the sensor measures (default 20)\n"
    "  --sensors N          N DS18B20s on the bus (1 to 8, default 1), wired-AND\n"
    "                       as on a real bus: sensor 1 has the ROM code below,\n"
    "                       sensors 2 to N their own valid family-28 codes and\n"
    "                       each 0.5 degC warmer than the one before; the other\n"
    "                       options act on sensor 1 ('sensor K ...' on standard\n"
    "                       input changes each; 'status' lists them)\n"
    "  --other-device FAMILY  also a device of another family (2 hex digits, e.g.\n"
    "                       01 for a DS2401 serial number) that answers only ROM\n"
    "                       commands, as search and READ ROM see it; up to 4\n"
    "  --link PATH          also make PATH a symbolic link to the terminal,\n"
    "                       removed at exit (an existing link is replaced,\n"
    "                       anything else there is left alone and refused)\n"
    "  --rom HEX            ROM code, 16 hex digits family first (default\n"
    "                       28A21C5B01000096; 14 digits get their CRC added)\n"
    "  --conversion-ms N    duration of CONVERT T (default 500)\n"
    "  --no-sensor          adapter without a sensor: echoes equal the bytes sent\n"
    "  --no-adapter         nothing on the port: no echoes\n"
    "  --shorted            data line shorted: every echo is 0x00\n"
    "  --stuck-high         the sensor answers resets, its data bits stay 1\n"
    "  --bad-rom-crc        the ROM's CRC byte is sent corrupted\n"
    "  --bit-errors RATE    chance (0 to 1) per echo that its first bit flips\n"
    "  --noise RATE         chance (0 to 1) per echo that noise replaces it by a\n"
    "                       random byte\n"
    "  --brownouts RATE     chance (0 to 1) per conversion that the sensor loses\n"
    "                       its supply in the middle of it (85 degC again)\n"
    "  --supply-collapse    the supply collapses at every conversion: the sensor\n"
    "                       restarts each time (85 degC and its EEPROM values)\n"
    "  --latency-ms N       delay every echo by N ms\n"
    "  --wire-time          delay every echo by the byte's time on the wire at\n"
    "                       the port's rate (1.04 ms at 9600, 86.8 us at 115200)\n"
    "  --seed N             seed of the bit-error and brownout generators\n"
    "                       (default 1)\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n";

// Echo due times are compared against this clock, so it has to be one that never runs backwards; a
// change of the system's date or time does not touch it.
std::uint64_t steadyMicros() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// The cast keeps the low 32 bits, so the count starts again from 0 about every 49.7 days:
// 4294967301 ms becomes 5. The bus gets this function as its tick source.
std::uint32_t steadyMillis() { return static_cast<std::uint32_t>(steadyMicros() / 1000); }

// What the command line asked for, gathered before anything is built, so a bad argument late in
// the line leaves no terminal or link behind. Options may come in any order; a repeated one
// overwrites the earlier value, except --other-device, which adds to a list.
struct Options {
    double celsius = 20.0;
    std::optional<std::string> link;
    std::optional<Ds18b20Device::Rom> rom;
    std::uint32_t conversionMs = 500;
    BusFaults faults;
    // This rate and the sensor flags stay outside `faults` because run() hands them to sensor 1
    // through its setters, while `faults` is assigned to the bus as a whole.
    double brownoutRate = 0.0;
    bool badRomCrc = false;
    bool supplyCollapse = false;
    EchoTiming timing;
    std::uint32_t seed = 1;
    int sensors = 1;
    bool stuckHigh = false;
    // parseOptions keeps this list to at most AdapterBus::kMaxOtherDevices entries, none of them
    // 0x28.
    std::vector<std::uint8_t> otherFamilies;
};

// Accepts exactly two hex digits. from_chars stops at the first character it cannot use, so
// comparing `ptr` with the end refuses "2g", which would otherwise read as 2; the length test
// refuses "1" and "001". Two digits give at most 255, so the narrowing cast loses nothing.
std::optional<std::uint8_t> parseFamily(std::string_view text) {
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.size() != 2 || ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// Returns the exit status, 2, so that a caller can report and leave in one return statement.
int usageError(const std::string& message) {
    std::fprintf(stderr, "ds18b20-sim: %s\nTry 'ds18b20-sim --help'.\n", message.c_str());
    return 2;
}

// Returns an exit status when the program should end at once.
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves `i` on to the value, so the loop continues with the argument after it. The value
        // is taken whatever it looks like: in `--temp -5` the "-5" goes to the parser and is not
        // tried as an option. It must be called once per option, since every call consumes an
        // argument.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        auto bad = [&](const char* what) {
            return usageError(std::string(arg) + " needs " + what);
        };
        // Acts as soon as it is reached: arguments after it are not looked at, but a bad one
        // before it has already ended the program with status 2.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kCommandHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("ds18b20-sim %s\n", THERMO_VERSION);
            return 0;
        }
        if (arg == "--temp") {
            const auto v = value();
            // A missing value and one that does not parse both end up as nullopt, so one message
            // covers the two cases. The other options with values follow the same pattern.
            const auto c = v ? parseCelsius(*v) : std::nullopt;
            if (!c) return bad("a temperature in degrees Celsius");
            options.celsius = *c;
        } else if (arg == "--link") {
            const auto v = value();
            if (!v || v->empty()) return bad("a path");
            options.link = std::string(*v);
        } else if (arg == "--rom") {
            const auto v = value();
            options.rom = v ? parseRom(*v) : std::nullopt;
            if (!options.rom) return bad("16 hex digits (or 14 without the CRC byte)");
        } else if (arg == "--conversion-ms" || arg == "--latency-ms") {
            const auto v = value();
            // The conditional below yields a reference to one of two fields, so both options share
            // this check and differ only in where the number is stored.
            const auto ms = v ? parseMillis(*v) : std::nullopt;
            if (!ms) return bad("a whole number of milliseconds");
            (arg == "--conversion-ms" ? options.conversionMs : options.timing.latencyMs) = *ms;
        } else if (arg == "--bit-errors" || arg == "--brownouts" || arg == "--noise") {
            const auto v = value();
            const auto rate = v ? parseRate(*v) : std::nullopt;
            if (!rate) return bad("a rate from 0 to 1");
            (arg == "--bit-errors" ? options.faults.bitErrorRate
             : arg == "--noise"    ? options.faults.echoNoiseRate
                                   : options.brownoutRate) = *rate;
        } else if (arg == "--seed") {
            const auto v = value();
            // The seed goes through the milliseconds parser because it is the same kind of value,
            // a whole number that fits 32 bits.
            const auto seed = v ? parseMillis(*v) : std::nullopt;
            if (!seed) return bad("a whole number");
            options.seed = *seed;
        } else if (arg == "--no-sensor") {
            options.faults.noSensor = true;
        } else if (arg == "--no-adapter") {
            options.faults.noAdapter = true;
        } else if (arg == "--shorted") {
            options.faults.shorted = true;
        } else if (arg == "--stuck-high") {
            options.stuckHigh = true;
        } else if (arg == "--sensors") {
            const auto v = value();
            const auto n = v ? parseMillis(*v) : std::nullopt;
            // The range is checked while the number is still unsigned, which makes the later cast
            // to int lossless.
            if (!n || *n < 1 || *n > static_cast<std::uint32_t>(AdapterBus::kMaxSensors))
                return bad("a number of sensors from 1 to 8");
            options.sensors = static_cast<int>(*n);
        } else if (arg == "--other-device") {
            const auto v = value();
            const auto family = v ? parseFamily(*v) : std::nullopt;
            // Family 28 is refused here because those devices are what --sensors adds.
            if (!family || *family == 0x28)
                return bad("a family code of 2 hex digits other than 28 (e.g. 01)");
            if (options.otherFamilies.size() >=
                static_cast<std::size_t>(AdapterBus::kMaxOtherDevices))
                return usageError("at most 4 other devices");
            options.otherFamilies.push_back(*family);
        } else if (arg == "--bad-rom-crc") {
            options.badRomCrc = true;
        } else if (arg == "--supply-collapse") {
            options.supplyCollapse = true;
        } else if (arg == "--wire-time") {
            options.timing.wireTime = true;
        } else {
            // An argument that is no option at all, such as a bare path, also ends here.
            return usageError("unknown option '" + std::string(arg) + "'");
        }
    }
    // An empty result means that the simulator should go on and start.
    return std::nullopt;
}

// The --link symlink: made atomically, replaced only when it is a link,
// removed at exit only while it still points at this simulator's terminal.
class SlaveLink {
  public:
    SlaveLink() = default;
    // Copying is ruled out because the destructor deletes the link: a second owner would remove it
    // while the first still needs it.
    SlaveLink(const SlaveLink&) = delete;
    SlaveLink& operator=(const SlaveLink&) = delete;
    ~SlaveLink() { remove(); }

    bool create(const std::string& path, const std::string& target, std::string& error) {
        // lstat looks at the link itself and not at what it points to, so a dangling link left by
        // an earlier run still counts as a link and can be replaced. When nothing exists at the
        // path, lstat fails and creation goes ahead.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            error = path + " exists and is not a symbolic link";
            return false;
        }
        // The temporary name lies beside the final one because rename works only within one file
        // system. With process id 42, /tmp/tty is first made as /tmp/tty.ds18b20-sim.42.
        const std::string temporary = path + ".ds18b20-sim." + std::to_string(::getpid());
        ::unlink(temporary.c_str());
        // symlink refuses a name that exists, whereas rename replaces it in one step, so someone
        // opening the path finds either the old link or the new one, never a gap.
        if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
            ::rename(temporary.c_str(), path.c_str()) != 0) {
            error = "cannot make the link " + path + ": " + std::strerror(errno);
            ::unlink(temporary.c_str());
            return false;
        }
        // Remembered only after success: a failed create leaves `path_` as it was, and on a fresh
        // object the destructor then has nothing to remove.
        path_ = path;
        target_ = target;
        return true;
    }

    void remove() {
        if (path_.empty()) return;
        char buffer[4096];
        // readlink does not add a terminating zero, so the comparison below uses the returned
        // length. If another process has since pointed the link at a different terminal, the
        // targets differ and the link stays.
        const ssize_t n = ::readlink(path_.c_str(), buffer, sizeof buffer - 1);
        if (n >= 0 && std::string_view(buffer, static_cast<std::size_t>(n)) == target_)
            ::unlink(path_.c_str());
        // Emptying the path makes a further call, including the destructor's, do nothing.
        path_.clear();
    }

  private:
    std::string path_;
    std::string target_;
};

// Lines from standard input, read without blocking the service.
class CommandInput {
  public:
    bool open() const { return open_; }

    // Calls `run` for every complete line; false at the end of input.
    template <typename Run>
    void onReadable(Run run) {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Nothing to read just now is not the end of input, so `open_` stays true and the next
        // poll tries again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            // End of input, or a terminal this process may not read (run in
            // the background): serve on without commands.
            if (!pending_.empty()) run(pending_);
            pending_.clear();
            open_ = false;
            return;
        }
        // A read may end anywhere in a line, so text collects here until its newline arrives.
        // "sta" followed by "tus\nqu" runs "status" and keeps "qu" for the next read.
        pending_.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            run(line);
        }
        if (pending_.size() > 4096) pending_.clear();  // no command is that long
    }

  private:
    bool open_ = true;
    std::string pending_;
};

// Flushes every time because standard output is fully buffered when it is a pipe, and a program
// waiting for the answer would otherwise not see it. The newline is added only when the text does
// not already end in one.
void reply(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Builds the simulation, then serves it from one thread: a single ppoll waits for the terminal,
// stop signals, commands and the next due echo. Bad usage returns 2 and a failed setup 1.
int run(int argc, char** argv) {
    Options options;
    if (const std::optional<int> status = parseOptions(argc, argv, options)) return *status;

    AdapterBus bus(steadyMillis, options.seed);
    bus.sensor().setTemperature(options.celsius);
    bus.sensor().setConversionTimeMs(options.conversionMs);
    if (options.rom) bus.sensor().setRom(*options.rom);
    bus.sensor().setCorruptRomCrc(options.badRomCrc);
    bus.sensor().setBrownoutRate(options.brownoutRate);
    bus.sensor().setSupplyCollapse(options.supplyCollapse);
    bus.sensor().setStuckHigh(options.stuckHigh);
    while (bus.sensorCount() < options.sensors) bus.addSensor();
    for (std::uint8_t family : options.otherFamilies) bus.addOtherDevice(family);
    bus.faults() = options.faults;
    // This copy is the live one: `control` refers to it, so commands can change the timing while
    // the service runs. It has to outlive both the server and `control`.
    EchoTiming timing = options.timing;

    // Stop signals arrive as readable events, so the link is always removed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    // Blocking must come before signalfd: an unblocked SIGTERM would take its default action and
    // end the process without running the destructor that removes the link.
    if (::sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return 1;
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) {
        std::fprintf(stderr, "ds18b20-sim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGTTIN, SIG_IGN);

    // Delayed echoes are timed in microseconds; the default 50 us slack of
    // the poll timeout would add to every one.
    ::prctl(PR_SET_TIMERSLACK, 1UL);

    PtyServer server(bus, timing, steadyMicros);
    std::string error;
    if (!server.open(error)) {
        std::fprintf(stderr, "ds18b20-sim: %s\n", error.c_str());
        return 1;
    }
    // Declared after the server and so destroyed before it, which means the link is gone before
    // the server is torn down.
    SlaveLink link;
    if (options.link && !link.create(*options.link, server.slavePath(), error)) {
        std::fprintf(stderr, "ds18b20-sim: %s\n", error.c_str());
        return 1;
    }
    // Printed only once the link exists, so a script that waits for this line can open either path
    // at once.
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);

    // O_NONBLOCK belongs to the open file description, which may be shared with the shell that
    // started the program. The old flags are kept here and put back at the end.
    const int stdinFlags = ::fcntl(STDIN_FILENO, F_GETFL);
    CommandInput input;
    if (stdinFlags >= 0) ::fcntl(STDIN_FILENO, F_SETFL, stdinFlags | O_NONBLOCK);
    bool stdinOpen = stdinFlags >= 0;

    SimControl control{bus, timing, &server.counters()};
    bool running = true;
    while (running) {
        // ppoll skips an entry whose descriptor is -1. Without that, a standard input at its end
        // would report ready every time and the loop would spin.
        pollfd fds[4] = {
            {server.masterFd(), POLLIN, 0},
            {server.watchFd(), POLLIN, 0},
            {signals, POLLIN, 0},
            {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0},
        };
        timespec timeout{};
        const std::optional<std::uint64_t> next = server.microsToNextEcho();
        // Splits microseconds into seconds and nanoseconds: 1500250 us becomes 1 s and 500250000
        // ns. With no echo waiting, the null timeout below sleeps until a descriptor is ready.
        if (next) {
            timeout.tv_sec = static_cast<time_t>(*next / 1'000'000);
            timeout.tv_nsec = static_cast<long>((*next % 1'000'000) * 1000);
        }
        const int ready = ::ppoll(fds, 4, next ? &timeout : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "ds18b20-sim: poll: %s\n", std::strerror(errno));
            break;
        }
        if (fds[0].revents & POLLIN) server.onMasterReadable();
        if (fds[1].revents & POLLIN) server.onWatchReadable();
        // Runs on every pass, also when ppoll merely timed out, since that is how a delayed echo
        // gets sent. It comes after the reads so that bytes just taken in are considered too.
        server.writeDueEchoes();
        // The loop ends after this pass, so commands that became readable together with the signal
        // are still carried out.
        if (fds[2].revents & POLLIN) running = false;
        // A pipe whose writer has gone can report POLLHUP without POLLIN. It must still be read,
        // because the read is what notices the end and closes the input.
        if (stdinOpen && (fds[3].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            if (fds[3].revents & POLLNVAL) {
                stdinOpen = false;
            } else {
                // Failures go to standard error, so standard output carries only the terminal path
                // and replies. A quit takes effect after the current read: lines that arrived with
                // it still run.
                input.onReadable([&](const std::string& line) {
                    const CommandResult result = runCommand(control, line);
                    if (!result.ok)
                        std::fprintf(stderr, "ds18b20-sim: %s\n", result.text.c_str());
                    else if (!result.text.empty())
                        reply(result.text);
                    if (result.quit) running = false;
                });
                stdinOpen = input.open();
            }
        }
    }
    if (stdinFlags >= 0) ::fcntl(STDIN_FILENO, F_SETFL, stdinFlags);
    ::close(signals);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
