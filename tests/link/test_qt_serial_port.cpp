// The port layer on QSerialPort over real pseudo-terminals: line settings,
// echo traffic, holding a port against other processes whatever name reaches
// it, probing without disturbing, and a device that goes away while open.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "link/port_lock.h"
#include "link/qt_serial_port.h"
#include "tests/link/child_process.h"
#include "tests/link/pty_pair.h"

namespace thermo {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::PtyPair;

// A scratch directory for links; removed with everything in it.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "qtport-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path link(const std::string& name, const fs::path& target) const {
        fs::create_symlink(target, path_ / name);
        return path_ / name;
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Port names mapped the way a [Ports] section would map them.
PortPathResolver mapping(std::map<std::string, std::string> paths) {
    return [paths = std::move(paths)](const std::string& name) -> std::optional<std::string> {
        const auto it = paths.find(name);
        if (it == paths.end()) return std::nullopt;
        return it->second;
    };
}

// Reads one byte, sleeping in WaitRxCOM between tries; gives up after
// `tries` waits of 100 ms (a guard, not a measurement).
std::optional<std::uint8_t> receive(SerialPort& port, int tries = 50) {
    for (int i = 0; i < tries; ++i) {
        std::uint8_t byte = 0;
        std::int32_t received = 0;
        port.RxDataCOM(&byte, 1, &received);
        if (received == 1) return byte;
        port.WaitRxCOM(100);
    }
    return std::nullopt;
}

bool freeToFlock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

double cpuMillis() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The second copy: another process holding `path` through the layer.
struct Holder {
    explicit Holder(const std::string& path, bool plain = false)
        : child(plain ? std::vector<std::string>{THERMO_PORT_HOLDER, "--plain", path}
                      : std::vector<std::string>{THERMO_PORT_HOLDER, path}) {
        status = child.readLine().value_or("no answer");
    }
    ChildProcess child;
    std::string status;
};

TEST(QtSerialPortLayer, NamesThatLeadNowhereFailWithTheirReason) {
    ScratchDir dir;
    const fs::path file = dir.path() / "plain-file";
    std::ofstream(file) << "not a tty\n";
    const fs::path dangling = dir.link("dangling", dir.path() / "unplugged-adapter");

    struct Case {
        const char* name;
        std::optional<std::string> path;
        ErrorKind kind;
        int errnum;
        const char* says;
    };
    const Case cases[] = {
        {"COM:", std::nullopt, ErrorKind::InvalidName, 0, "no device configured for COM:"},
        {"COM1", std::string(), ErrorKind::InvalidName, 0, "no device configured for COM1"},
        {"COM2", "/dev/ttyQTPORT-nothing-here", ErrorKind::NotFound, ENOENT,
         "/dev/ttyQTPORT-nothing-here"},
        {"COM3", dangling.string(), ErrorKind::NotFound, ENOENT, "dangling"},
        {"COM4", file.string(), ErrorKind::InvalidName, 0, "not a serial device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtSerialPortLayer layer([&](const std::string&) { return c.path; });
        EXPECT_FALSE(layer.OpenCOM(c.name));
        ASSERT_TRUE(layer.lastOpenError().has_value());
        EXPECT_EQ(layer.lastOpenError()->kind, c.kind);
        EXPECT_EQ(layer.lastOpenError()->errnum, c.errnum);
        EXPECT_NE(layer.lastOpenError()->describe().find(c.says), std::string::npos)
            << layer.lastOpenError()->describe();
        EXPECT_FALSE(layer.AccessCOM(c.name));
        EXPECT_FALSE(layer.isHeld());
    }
}

TEST(QtSerialPortLayer, TheDefaultMappingIsTtyS) {
    // COM: has no default device at all; COM9 names /dev/ttyS8, which a
    // machine may or may not have: either way the reason names the path.
    QtSerialPortLayer layer;
    EXPECT_FALSE(layer.OpenCOM("COM:"));
    EXPECT_EQ(layer.lastOpenError()->kind, ErrorKind::InvalidName);
    if (!layer.OpenCOM("COM9")) {
        EXPECT_NE(layer.lastOpenError()->describe().find("/dev/ttyS8"), std::string::npos)
            << layer.lastOpenError()->describe();
    }
    layer.CloseCOM();
}

TEST(QtSerialPortLayer, WithNoPortOpenEveryOperationIsHarmless) {
    QtSerialPortLayer layer(mapping({}));
    EXPECT_FALSE(layer.lastOpenError().has_value());
    layer.CloseCOM();
    layer.SetCOMTo(-1, 0, 0, 0, 0);
    layer.SetModCOM(115200, 8, 0, 0, 1, 0);
    layer.PurgeCOM();
    layer.TxByteCOM(0xF0);
    std::uint8_t byte = 0x5A;
    std::int32_t received = 77;
    layer.RxDataCOM(&byte, 1, &received);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(byte, 0x5A);
    layer.RxDataCOM(nullptr, 1, &received);
    layer.RxDataCOM(&byte, 1, nullptr);
    layer.WaitRxCOM(1);
    layer.CloseCOM();
    EXPECT_FALSE(layer.isHeld());
}

TEST(QtSerialPortLayer, OpensRawEightNOneAndChangesTheRateForTheNextByte) {
    PtyPair pty;
    QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
    ASSERT_TRUE(layer.OpenCOM("COM1")) << layer.lastOpenError()->describe();
    EXPECT_FALSE(layer.lastOpenError().has_value());
    EXPECT_EQ(layer.heldDevicePath(), pty.slavePath());

    termios tio = pty.lineSettings();
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));

    layer.SetCOMTo(-1, 0, 0, 0, 0);
    for (const auto& [baud, speed] : {std::pair{115200, B115200}, std::pair{9600, B9600}}) {
        layer.SetModCOM(baud, 8, 0, 0, 1, 0);
        tio = pty.lineSettings();
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(speed)) << baud;
        EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(speed)) << baud;
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    }
}

TEST(QtSerialPortLayer, SendsABurstInOrderWhenItsEchoesAreAskedForWithoutAnEventLoop) {
    PtyPair pty;
    QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
    ASSERT_TRUE(layer.OpenCOM("COM1"));
    const std::uint8_t burst[] = {0xF0, 0x00, 0xFF, 0x5A};
    for (const std::uint8_t value : burst) layer.TxByteCOM(0x100 | value);  // only the low byte
    // Held back until the caller looks for an echo, then all at once.
    EXPECT_EQ(pty.readSent(20), std::nullopt);
    std::uint8_t byte = 0;
    std::int32_t received = 5;
    layer.RxDataCOM(&byte, 1, &received);
    EXPECT_EQ(received, 0);
    for (const std::uint8_t value : burst)
        EXPECT_EQ(pty.readSent(), std::optional<std::uint8_t>(value));

    // So does a wait or a change of line mode.
    pty.startEcho();
    const std::function<void()> handOns[] = {
        [&] { layer.WaitRxCOM(1000); },
        [&] { layer.SetModCOM(115200, 8, 0, 0, 1, 0); },
    };
    for (const auto& handOn : handOns) {
        layer.PurgeCOM();
        for (const std::uint8_t value : {0xF0, 0x00, 0xFF, 0xE0}) layer.TxByteCOM(value);
        handOn();
        for (const std::uint8_t value : {0xF0, 0x00, 0xFF, 0xE0})
            EXPECT_EQ(receive(layer), std::optional<std::uint8_t>(value));
    }
    pty.stopEcho();

    // Nothing more came: reads report nothing and return at once.
    received = 5;
    layer.RxDataCOM(&byte, 1, &received);
    EXPECT_EQ(received, 0);
}

TEST(QtSerialPortLayer, PurgeDiscardsWhatArrivedBeforeIt) {
    PtyPair pty;
    QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
    ASSERT_TRUE(layer.OpenCOM("COM1"));
    // Some bytes reach the layer's own buffer, the rest stay in the kernel.
    pty.send("ab");
    ASSERT_EQ(receive(layer), std::optional<std::uint8_t>('a'));
    pty.send("cdef");
    layer.WaitRxCOM(1000);
    layer.PurgeCOM();
    std::uint8_t byte = 0;
    std::int32_t received = 0;
    layer.RxDataCOM(&byte, 1, &received);
    EXPECT_EQ(received, 0) << "left over: " << char(byte);
    pty.send("g");
    EXPECT_EQ(receive(layer), std::optional<std::uint8_t>('g'));
}

TEST(QtSerialPortLayer, ARateChangeWithItsPurgeDiscardsWhatCameAndSetsTheRate) {
    // Before a reset: after a burst whose echoes all came (the rate and the
    // purge in one call), after one whose echoes did not (no waiting for
    // output that may never go), and with stray bytes in the layer's own
    // buffer and in the kernel's.
    struct Case {
        const char* what;
        bool echoed;
        const char* strayTaken;  // read into the layer's buffer
        const char* strayLeft;   // left in the kernel
    };
    const Case cases[] = {
        {"echoed burst, nothing stray", true, "", ""},
        {"echoed burst, stray bytes", true, "ab", "cde"},
        {"unechoed burst, stray bytes", false, "", "xy"},
        {"unechoed burst, nothing stray", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
        ASSERT_TRUE(layer.OpenCOM("COM1"));
        layer.SetModCOM(115200, 8, 0, 0, 1, 0);
        for (const std::uint8_t value : {0x00, 0xFF, 0xFF}) layer.TxByteCOM(value);
        layer.WaitRxCOM(0);  // hands the burst on
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(pty.readSent().has_value());
        if (c.echoed) {
            pty.send(std::string("\x00\xFF\xFF", 3));
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(receive(layer).has_value());
        }
        // The first one taken, the rest read into the layer's buffer with it.
        pty.send(c.strayTaken);
        if (*c.strayTaken != '\0') {
            ASSERT_EQ(receive(layer),
                      std::optional<std::uint8_t>(static_cast<std::uint8_t>(c.strayTaken[0])));
        }
        pty.send(c.strayLeft);
        // The kernel hands what the master wrote to the slave's queue on a
        // work queue of its own, and the wait returns at once for the byte
        // already in the layer's buffer: give the stray bytes time to land,
        // so that the purge meets them rather than they come after it.
        if (*c.strayLeft != '\0') std::this_thread::sleep_for(std::chrono::milliseconds(200));
        layer.WaitRxCOM(std::string(c.strayLeft).empty() ? 0 : 1000);

        layer.setModeAndPurge(9600, 8);
        const termios tio = pty.lineSettings();
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
        EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B9600));
        std::uint8_t byte = 0;
        std::int32_t received = 0;
        layer.RxDataCOM(&byte, 1, &received);
        EXPECT_EQ(received, 0) << "left over: " << char(byte);
        pty.startEcho();
        layer.TxByteCOM(0xF0);
        EXPECT_EQ(receive(layer), std::optional<std::uint8_t>(0xF0));
        pty.stopEcho();
    }
}

// Whichever names the holder and the second opener use for the device, the
// second one finds it busy, also as root (as CI runs), whom TIOCEXCL does not
// stop. A plain QSerialPort program names its lock file after the link it
// was given, so only its TIOCEXCL tells that it holds the device, and only
// an open meets that: a probe, which never opens, takes the port for free.
TEST(QtSerialPortLayer, APortHeldByAnotherProcessIsBusyUnderEveryName) {
    PtyPair pty;
    ScratchDir dir;
    const std::string real = pty.slavePath();
    const std::string byId = dir.link("usb-FTDI_FT232R_A1B2C3-if00-port0", real).string();
    const std::string chained = dir.link("ttyThermo", byId).string();

    struct Case {
        const char* how;
        std::string holderPath;
        std::string openerPath;
        bool plainHolder = false;
        bool probeSeesIt = true;
    };
    const Case cases[] = {
        {"same path", real, real},
        {"holder by link, opener by path", byId, real},
        {"holder by path, opener by link", real, byId},
        {"both by links, one of them chained", byId, chained},
        {"plain QSerialPort holder by link, opener by path", byId, real, true, false},
        {"plain QSerialPort holder by path, opener by link", real, chained, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        {
            Holder holder(c.holderPath, c.plainHolder);
            ASSERT_EQ(holder.status, "held");

            QtSerialPortLayer layer(mapping({{"COM2", c.openerPath}}));
            EXPECT_EQ(layer.AccessCOM("COM2"), !c.probeSeesIt);
            EXPECT_FALSE(layer.OpenCOM("COM2"));
            ASSERT_TRUE(layer.lastOpenError().has_value());
            EXPECT_EQ(layer.lastOpenError()->kind, ErrorKind::Busy);
            EXPECT_EQ(layer.lastOpenError()->errnum, EBUSY);
            EXPECT_NE(layer.lastOpenError()->describe().find("held by"), std::string::npos)
                << layer.lastOpenError()->describe();
            EXPECT_FALSE(layer.isHeld());

            holder.child.closeStdin();
            EXPECT_EQ(holder.child.wait(), 0);
        }
        // Released with the holder: free again, under either name.
        QtSerialPortLayer layer(mapping({{"COM2", c.openerPath}}));
        EXPECT_TRUE(layer.AccessCOM("COM2"));
        EXPECT_TRUE(layer.OpenCOM("COM2")) << layer.lastOpenError()->describe();
    }
}

// Lock directories get cleaned (tmpfiles, a reboot of /run/lock under a
// running copy); the flock on the descriptor still holds the device against
// an open. A probe, which never opens, no longer sees it.
TEST(QtSerialPortLayer, APortStaysHeldWhenItsLockFileIsRemoved) {
    PtyPair pty;
    Holder holder(pty.slavePath());
    ASSERT_EQ(holder.status, "held");
    ASSERT_TRUE(uucpLockOwner(pty.slavePath()).has_value());
    for (const std::string& file : uucpLockFileCandidates(pty.slavePath())) {
        std::remove(file.c_str());
    }
    ASSERT_FALSE(uucpLockOwner(pty.slavePath()).has_value());

    QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
    EXPECT_TRUE(layer.AccessCOM("COM1"));
    EXPECT_FALSE(layer.OpenCOM("COM1"));
    ASSERT_TRUE(layer.lastOpenError().has_value());
    EXPECT_EQ(layer.lastOpenError()->kind, ErrorKind::Busy);
}

TEST(QtSerialPortLayer, TwoLayersInOneProcessDoNotShareAPort) {
    PtyPair pty;
    ScratchDir dir;
    const std::string link = dir.link("adapter", pty.slavePath()).string();
    QtSerialPortLayer first(mapping({{"COM1", pty.slavePath()}}));
    QtSerialPortLayer second(mapping({{"COM1", link}}));
    ASSERT_TRUE(first.OpenCOM("COM1"));
    EXPECT_FALSE(second.AccessCOM("COM1"));
    EXPECT_FALSE(second.OpenCOM("COM1"));
    EXPECT_EQ(second.lastOpenError()->kind, ErrorKind::Busy);
    first.CloseCOM();
    EXPECT_TRUE(second.OpenCOM("COM1")) << second.lastOpenError()->describe();
}

TEST(QtSerialPortLayer, ProbingAFreePortLeavesItFree) {
    PtyPair pty;
    QtSerialPortLayer layer(mapping({{"COM3", pty.slavePath()}}));
    EXPECT_TRUE(layer.AccessCOM("COM3"));
    EXPECT_TRUE(layer.AccessCOM("COM3"));
    EXPECT_FALSE(layer.isHeld());
    EXPECT_FALSE(uucpLockOwner(pty.slavePath()).has_value());
    EXPECT_TRUE(freeToFlock(pty.slavePath()));
    Holder other(pty.slavePath());
    EXPECT_EQ(other.status, "held");
}

TEST(QtSerialPortLayer, AnotherCopysCheckInProgressIsNotAHolder) {
    // Another copy's open checks the device under a shared lock for an
    // instant; that must neither look like a holder to a probe nor make an
    // open fail.
    PtyPair pty;
    QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
    const int check = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(check, 0);
    ASSERT_EQ(::flock(check, LOCK_SH | LOCK_NB), 0);
    EXPECT_TRUE(layer.AccessCOM("COM1"));
    ::close(check);
    EXPECT_TRUE(layer.OpenCOM("COM1")) << layer.lastOpenError()->describe();
    EXPECT_TRUE(layer.isHeld());
}

// The wait for such a check is on the steady clock: released after the
// first refusal, the lock is taken however slowly the machine runs; never
// released, the open gives up once its patience has passed.
TEST(LockDescriptor, WaitsOutALockReleasedMeanwhileAndGivesUpOnOneThatStays) {
    PtyPair pty;
    const auto openDevice = [&] {
        return ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    };
    const int opener = openDevice();
    int check = openDevice();
    ASSERT_GE(opener, 0);
    ASSERT_GE(check, 0);
    ASSERT_EQ(::flock(check, LOCK_SH | LOCK_NB), 0);
    int refusals = 0;
    EXPECT_TRUE(lockDescriptor(opener, pty.slavePath(), std::chrono::seconds(30), [&] {
                    ++refusals;
                    ::close(check);
                }).ok());
    EXPECT_EQ(refusals, 1);
    ::flock(opener, LOCK_UN);

    const int holder = openDevice();
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const auto before = std::chrono::steady_clock::now();
    const Status locked = lockDescriptor(opener, pty.slavePath(), std::chrono::milliseconds(20));
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().errnum, EWOULDBLOCK);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
    ::close(holder);
    ::close(opener);
}

// Opening a tty raises DTR and RTS, which can key a transmitter: probes of a
// free port, of a held one and of a missing one never open anything.
TEST(QtSerialPortLayer, ProbesNeverOpenTheDevice) {
    PtyPair pty;
    ScratchDir dir;
    const std::string link = dir.link("adapter", pty.slavePath()).string();
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, pty.slavePath().c_str(), IN_OPEN), 0);
    const auto opens = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
            count += static_cast<int>(got / static_cast<ssize_t>(sizeof(inotify_event)));
        return count;
    };

    QtSerialPortLayer layer(mapping({{"COM1", link},
                                     {"COM2", pty.slavePath()},
                                     {"COM3", (dir.path() / "nothing-here").string()}}));
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(layer.AccessCOM("COM1"));
        EXPECT_TRUE(layer.AccessCOM("COM2"));
        EXPECT_FALSE(layer.AccessCOM("COM3"));
    }
    EXPECT_EQ(opens(), 0);

    Holder other(pty.slavePath());
    ASSERT_EQ(other.status, "held");
    opens();
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(layer.AccessCOM("COM1"));
    EXPECT_EQ(opens(), 0);
    ::close(watch);
}

TEST(QtSerialPortLayer, ProbingTheHeldPortLeavesItHeldAndWorking) {
    PtyPair pty;
    ScratchDir dir;
    const std::string link = dir.link("adapter", pty.slavePath()).string();
    // COM1 is held through a link; COM2 and COM3 reach the same device by
    // other names.
    QtSerialPortLayer layer(mapping({{"COM1", link}, {"COM2", pty.slavePath()}, {"COM3", link}}));
    ASSERT_TRUE(layer.OpenCOM("COM1"));
    layer.SetModCOM(115200, 8, 0, 0, 1, 0);
    for (const char* name : {"COM1", "COM2", "COM3"}) EXPECT_FALSE(layer.AccessCOM(name)) << name;

    // Still held against everyone else, still at the rate set, still talking.
    EXPECT_TRUE(layer.isConnected());
    Holder other(pty.slavePath());
    EXPECT_NE(other.status.find("failed Busy"), std::string::npos) << other.status;
    const termios tio = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
    pty.startEcho();
    layer.TxByteCOM(0xFF);
    EXPECT_EQ(receive(layer), std::optional<std::uint8_t>(0xFF));
}

TEST(QtSerialPortLayer, AnotherProcessProbingOurPortDoesNotLoosenIt) {
    PtyPair pty;
    QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
    ASSERT_TRUE(layer.OpenCOM("COM1"));
    // A second copy that holds nothing probes our port again and again.
    ChildProcess prober({THERMO_PORT_HOLDER, "/dev/null-no-such-port"});
    ASSERT_NE(prober.readLine().value_or("").find("failed"), std::string::npos);
    for (int i = 0; i < 3; ++i) {
        prober.writeLine("access " + pty.slavePath());
        EXPECT_EQ(prober.readLine(), std::optional<std::string>("taken"));
    }
    EXPECT_FALSE(freeToFlock(pty.slavePath()));
    layer.CloseCOM();
    prober.writeLine("access " + pty.slavePath());
    EXPECT_EQ(prober.readLine(), std::optional<std::string>("free"));
}

// Lock files left by other programs: held while their writer runs; stale
// once it died, or when its pid now belongs to another program.
TEST(QtSerialPortLayer, LockFilesOfLiveProgramsHoldTheirDeviceAndStaleOnesDoNot) {
    PtyPair pty;
    const std::string lockFile = uucpLockFileCandidates(pty.slavePath()).front();
    struct RemoveAfter {
        std::string path;
        ~RemoveAfter() { std::remove(path.c_str()); }
    } cleanup{lockFile};

    // A program that keeps a lock file (as minicom does) and no flock.
    ChildProcess other({"/bin/sh", "-c", "read line"});
    const std::string pid = std::to_string(other.pid());
    const std::string program = fs::read_symlink("/proc/" + pid + "/exe").filename().string();
    ChildProcess ended({"/bin/true"});
    const std::string deadPid = std::to_string(ended.pid());
    ended.wait();

    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string here = std::string("\n") + host + "\n";

    struct Case {
        const char* how;
        std::string contents;
        bool held;
    };
    const Case cases[] = {
        {"lockdev, owner running", std::string(10 - pid.size(), ' ') + pid + "\n", true},
        {"QLockFile, owner running", pid + "\n" + program + here, true},
        {"QLockFile, pid now another program's", pid + "\nds18b20-thermometer" + here, false},
        {"lockdev, owner ended", std::string(10 - deadPid.size(), ' ') + deadPid + "\n", false},
        {"QLockFile, owner ended", deadPid + "\nds18b20-thermometer" + here, false},
        {"QLockFile of another machine, just written",
         deadPid + "\nds18b20-thermometer\nother-station.example\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::ofstream(lockFile, std::ios::trunc) << c.contents;
        QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
        EXPECT_EQ(layer.AccessCOM("COM1"), !c.held);
        EXPECT_EQ(layer.OpenCOM("COM1"), !c.held);
        if (c.held) {
            ASSERT_TRUE(layer.lastOpenError().has_value());
            EXPECT_EQ(layer.lastOpenError()->kind, ErrorKind::Busy);
            EXPECT_NE(layer.lastOpenError()->describe().find("held by process "), std::string::npos)
                << layer.lastOpenError()->describe();
        } else {
            // The stale file was replaced by ours, and goes with the port.
            EXPECT_EQ(uucpLockOwner(pty.slavePath()), std::optional<pid_t>(::getpid()));
            layer.CloseCOM();
            EXPECT_FALSE(uucpLockOwner(pty.slavePath()).has_value());
        }
    }
}

TEST(QtSerialPortLayer, LockFileOwners) {
    struct Case {
        const char* contents;
        std::optional<pid_t> owner;
    };
    const Case cases[] = {
        {"1234\nds18b20-thermometer\nstation\n", 1234},  // QLockFile
        {"      4321\n", 4321},                          // lockdev, minicom
        {"4321", 4321},
        {"", std::nullopt},
        {"\n\n", std::nullopt},
        {"0\n", std::nullopt},
        {"-17\n", std::nullopt},
        {"garbage\n", std::nullopt},
        {"99999999999999\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseLockFileOwner(c.contents), c.owner) << '"' << c.contents << '"';
    }
    EXPECT_EQ(lockFileProgram("1234\nds18b20-thermometer\nstation\n"), "ds18b20-thermometer");
    EXPECT_EQ(lockFileProgram("      1234\n"), "");
    EXPECT_EQ(lockFileProgram("1234"), "");
    EXPECT_EQ(lockFileProgram("1234\nname-without-newline"), "");
    EXPECT_EQ(uucpLockFileCandidates("/dev/pts/7").front(), "/var/lock/LCK..pts_7");
    EXPECT_EQ(uucpLockFileCandidates("/dev/ttyUSB0").front(), "/var/lock/LCK..ttyUSB0");
}

// The reason names the group that would let the user in, and only when the
// user lacks it.
TEST(QtSerialPortLayer, PermissionDeniedSaysWhichGroupIsMissing) {
    PtyPair pty;
    struct stat st {};
    ASSERT_EQ(::stat(pty.slavePath().c_str(), &st), 0);
    const group* gr = getgrgid(st.st_gid);
    const std::string groupName = gr ? gr->gr_name : std::to_string(st.st_gid);
    std::string status;
    bool openerInGroup = false;
    if (::geteuid() == 0) {
        // Root passes every permission; an ordinary user does not.
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
        openerInGroup = nobody->pw_gid == st.st_gid;
        ChildProcess asNobody({THERMO_PORT_HOLDER, "--as-user", "nobody", pty.slavePath()});
        status = asNobody.readLine().value_or("no answer");
    } else {
        // Our own terminal, closed to everyone.
        ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0), 0);
        std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)) + 1);
        groups.resize(
            static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
        openerInGroup = ::getegid() == st.st_gid ||
                        std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
        QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
        EXPECT_FALSE(layer.OpenCOM("COM1"));
        ASSERT_TRUE(layer.lastOpenError().has_value());
        status = std::string("failed ") +
                 (layer.lastOpenError()->kind == ErrorKind::PermissionDenied ? "PermissionDenied "
                                                                             : "other ") +
                 layer.lastOpenError()->describe();
        ::chmod(pty.slavePath().c_str(), 0620);
    }
    EXPECT_EQ(status.rfind("failed PermissionDenied", 0), 0u) << status;
    EXPECT_NE(status.find("Permission denied"), std::string::npos) << status;
    EXPECT_EQ(status.find("not in group " + groupName) != std::string::npos, !openerInGroup)
        << status;
}

// The adapter pulled out while the port is open: the tty hangs up.
TEST(QtSerialPortLayer, ADeviceThatGoesAwayWhileOpenIsHarmless) {
    PtyPair pty;
    QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
    ASSERT_TRUE(layer.OpenCOM("COM1"));
    pty.startEcho();
    layer.TxByteCOM(0xF0);
    ASSERT_EQ(receive(layer), std::optional<std::uint8_t>(0xF0));

    pty.closeMaster();
    for (int round = 0; round < 3; ++round) {
        layer.SetModCOM(round % 2 ? 9600 : 115200, 8, 0, 0, 1, 0);
        layer.PurgeCOM();
        layer.TxByteCOM(0xFF);
        std::uint8_t byte = 0;
        std::int32_t received = 9;
        layer.RxDataCOM(&byte, 1, &received);
        EXPECT_EQ(received, 0);
        layer.WaitRxCOM(5);
    }
    EXPECT_FALSE(layer.isConnected());
    EXPECT_TRUE(layer.isHeld()) << "held until CloseCOM";
    EXPECT_TRUE(layer.heldDeviceGone());

    // The echo wait relies on WaitRxCOM taking its time also now: printed
    // for the record, not asserted.
    const double cpu0 = cpuMillis();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) layer.WaitRxCOM(50);
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("[ measured ] WaitRxCOM(50) after hang-up: %.1f ms wall, %.2f ms CPU per call\n",
                wallMs / 5, (cpuMillis() - cpu0) / 5);

    // Another probe of the device's name does not reach the dead device.
    EXPECT_FALSE(layer.AccessCOM("COM1"));
    layer.CloseCOM();
    EXPECT_FALSE(layer.isHeld());
    EXPECT_FALSE(layer.heldDeviceGone());
    EXPECT_FALSE(layer.OpenCOM("COM1"));
    EXPECT_TRUE(layer.lastOpenError().has_value());
}

// Also with no bus traffic at all (measuring off, Setup open): a look from
// the event loop finds the hang-up.
TEST(QtSerialPortLayer, AHungUpDeviceIsReportedGoneWithoutAnyTraffic) {
    PtyPair pty;
    QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
    ASSERT_TRUE(layer.OpenCOM("COM1"));
    EXPECT_FALSE(layer.heldDeviceGone());
    EXPECT_TRUE(layer.isConnected()) << "a look does not disturb a working port";
    pty.closeMaster();
    EXPECT_TRUE(layer.heldDeviceGone());
    EXPECT_TRUE(layer.isHeld());
}

// A look right after an echo trusts it; the hang-up is still found by the
// next call on the port, or by a look once that echo is half a second old.
TEST(QtSerialPortLayer, AHangUpJustAfterAnEchoIsFoundByTheNextCallOrLook) {
    for (const bool traffic : {true, false}) {
        SCOPED_TRACE(traffic ? "a call on the port" : "looks only");
        PtyPair pty;
        QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
        ASSERT_TRUE(layer.OpenCOM("COM1"));
        pty.startEcho();
        layer.TxByteCOM(0xF0);
        ASSERT_EQ(receive(layer), std::optional<std::uint8_t>(0xF0));
        pty.stopEcho();
        pty.closeMaster();
        if (traffic) {
            layer.TxByteCOM(0xFF);
            layer.WaitRxCOM(50);
            EXPECT_TRUE(layer.heldDeviceGone());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            EXPECT_TRUE(layer.heldDeviceGone());
        }
        EXPECT_FALSE(layer.isConnected());
        EXPECT_TRUE(layer.isHeld());
    }
}

TEST(QtSerialPortLayer, AHangUpNoticedInTheEventLoopLetsTheDeviceGo) {
    PtyPair pty;
    QtSerialPortLayer layer(mapping({{"COM1", pty.slavePath()}}));
    ASSERT_TRUE(layer.OpenCOM("COM1"));
    pty.closeMaster();
    // Between ticks the program sits in its event loop; QSerialPort's read
    // notifier fires on the hung-up tty there.
    for (int i = 0; i < 50 && layer.isConnected(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_FALSE(layer.isConnected());
    EXPECT_TRUE(layer.isHeld());
}

}  // namespace
}  // namespace thermo
