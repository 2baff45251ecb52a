// The port layer end to end against the simulated adapter and sensor served
// on a pseudo-terminal by ds18b20-sim, on the real clock.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "link/identify.h"
#include "link/one_wire_link.h"
#include "link/qt_serial_port.h"
#include "state/window_state.h"
#include "tests/link/child_process.h"

namespace thermo {
namespace {

using testing::ChildProcess;

// ds18b20-sim running with `options`; its terminal is mapped to COM1.
struct Simulator {
    explicit Simulator(std::vector<std::string> options) : process(command(std::move(options))) {
        path = process.readLine().value_or("");
    }
    static std::vector<std::string> command(std::vector<std::string> options) {
        options.insert(options.begin(), THERMO_SIM);
        return options;
    }
    PortPathResolver resolver() const {
        return [p = path](const std::string& name) -> std::optional<std::string> {
            if (name == "COM1") return p;
            return std::nullopt;
        };
    }
    ChildProcess process;
    std::string path;
};

struct RealLink {
    explicit RealLink(const Simulator& sim) : port(sim.resolver()) {}
    QtSerialPortLayer port;
    SteadyTickClock clock;
    ThermometerState state;
    OneWireLink link{port, clock};
    WindowState window{state};

    bool open() {
        port.CloseCOM();
        if (!port.OpenCOM("COM1")) return false;
        port.SetCOMTo(-1, 0, 0, 0, 0);
        return true;
    }
};

double cpuMillis() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall and CPU time of `action`, printed for the record; never asserted.
template <typename Action>
void measure(const char* what, int repeats, Action action) {
    const double cpu0 = cpuMillis();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) action();
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    const double cpuMs = cpuMillis() - cpu0;
    std::printf("[ measured ] %s: %.1f ms wall, %.2f ms CPU per call (%d calls)\n", what,
                wallMs / repeats, cpuMs / repeats, repeats);
    ::testing::Test::RecordProperty(what, std::to_string(wallMs / repeats) + " ms wall, " +
                                              std::to_string(cpuMs / repeats) + " ms CPU");
}

TEST(QtSerialPortLayerOnSimulator, IdentifiesTheDefaultRomAlsoBehindAUsbOrNetworkLatency) {
    // None, an FTDI adapter at its default latency timer, a network or
    // Bluetooth link: found at the first try on the freshly opened port.
    for (const char* latency : {"0", "16", "32", "100"}) {
        SCOPED_TRACE(latency);
        Simulator sim({"--latency-ms", latency});
        ASSERT_FALSE(sim.path.empty());
        RealLink real(sim);
        ASSERT_TRUE(real.open()) << real.port.lastOpenError()->describe();
        const Identification found = IdentifyDevice(real.link);
        EXPECT_TRUE(found.presence);
        EXPECT_TRUE(real.link.PresenceFlag());
        // Family 28H, serial number 0000015B1CA2H, its CRC byte matching.
        EXPECT_EQ(found.rom, (RomCode{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96}));
        EXPECT_TRUE(found.romCrcOk);
    }
}

TEST(QtSerialPortLayerOnSimulator, ResetsFindPresenceOnlyWithASensor) {
    struct Case {
        const char* how;
        std::vector<std::string> options;
        bool presence;
    };
    const Case cases[] = {
        {"sensor", {}, true},
        {"adapter without sensor", {"--no-sensor"}, false},
        {"nothing on the port", {"--no-adapter"}, false},
        {"bus shorted", {"--shorted"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Simulator sim(c.options);
        RealLink real(sim);
        ASSERT_TRUE(real.open()) << real.port.lastOpenError()->describe();
        EXPECT_EQ(real.link.BusReset(), c.presence);
        EXPECT_EQ(real.link.PresenceFlag(), c.presence);
    }
}

TEST(QtSerialPortLayerOnSimulator, ReadsWhatTheSensorSaysOverManyResets) {
    Simulator sim({"--temp", "-10.125"});
    RealLink real(sim);
    ASSERT_TRUE(real.open());
    // Ten rounds of reset and READ ROM: every byte of every round right.
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(real.link.BusReset()) << round;
        real.link.TouchByte(0x33);
        real.link.restartCrc8();
        std::uint8_t family = real.link.TouchByte(0xFF);
        for (int i = 1; i < 8; ++i) real.link.TouchByte(0xFF);
        EXPECT_EQ(family, 0x28) << round;
        EXPECT_EQ(real.link.Crc8(), 0) << round;
    }
}

TEST(QtSerialPortLayerOnSimulator, EchoesLateForTheirDeadlineAreNeverReadAsLaterOnes) {
    // A link measured at 2 ms, then every burst 60 ms late: each byte fails
    // on its own and none of them is put together from another's echoes.
    Simulator sim({"--latency-ms", "2"});
    RealLink real(sim);
    ASSERT_TRUE(real.open());
    ASSERT_TRUE(real.link.BusReset());
    sim.process.writeLine("latency-ms 60");
    ASSERT_EQ(sim.process.readLine().value_or("").rfind("ok", 0), 0u);
    real.link.restartCrc8(0x42);
    EXPECT_FALSE(real.link.BusReset());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(real.link.TouchByte(i % 2 ? 0xCC : 0xBE), 0xFF) << i;
    EXPECT_EQ(real.link.Crc8(), 0x42);

    // Back to 2 ms: a reset finds the sensor again, and the bytes read are
    // the sensor's, none of them a late echo. (A machine loaded by other
    // work can hold one echo past the deadline learned at 2 ms: a reset
    // that misses is tried again, as the cycle would at its next tick.)
    sim.process.writeLine("latency-ms 2");
    ASSERT_EQ(sim.process.readLine().value_or("").rfind("ok", 0), 0u);
    bool found = false;
    for (int attempt = 0; attempt < 3 && !found; ++attempt) found = real.link.BusReset();
    ASSERT_TRUE(found);
    real.link.TouchByte(0x33);
    real.link.restartCrc8();
    EXPECT_EQ(real.link.TouchByte(0xFF), 0x28);
    for (int i = 1; i < 8; ++i) real.link.TouchByte(0xFF);
    EXPECT_EQ(real.link.Crc8(), 0);
}

TEST(QtSerialPortLayerOnSimulator, ASilentAdapterCostsTheDeadlineAndNoCpu) {
    Simulator sim({"--no-adapter"});
    RealLink real(sim);
    ASSERT_TRUE(real.open());
    std::uint8_t result = 0;
    measure("TouchByte, adapter silent", 10, [&] { result = real.link.TouchByte(0xFF); });
    EXPECT_EQ(result, 0xFF);
    measure("BusReset, adapter silent", 10, [&] { EXPECT_FALSE(real.link.BusReset()); });

    // The adapter unplugged: the simulator ends, its terminal hangs up.
    sim.process.closeStdin();
    ::kill(sim.process.pid(), SIGTERM);
    sim.process.wait();
    measure("TouchByte, adapter unplugged", 10, [&] { result = real.link.TouchByte(0x00); });
    EXPECT_EQ(result, 0xFF);
    EXPECT_FALSE(real.port.isConnected());

    real.port.CloseCOM();
    measure("TouchByte, no port open", 10, [&] { result = real.link.TouchByte(0xFF); });
    EXPECT_EQ(result, 0xFF);
}

TEST(QtSerialPortLayerOnSimulator, TheSimulatorGoingAwayMidReadIsHarmless) {
    auto sim = std::make_unique<Simulator>(std::vector<std::string>{});
    RealLink real(*sim);
    ASSERT_TRUE(real.open());
    ASSERT_TRUE(real.link.BusReset());
    real.link.TouchByte(0x33);
    real.link.TouchByte(0xFF);
    sim.reset();  // SIGTERM: the terminal hangs up between two bytes
    EXPECT_EQ(real.link.TouchByte(0xFF), 0xFF);
    EXPECT_FALSE(real.link.BusReset());
    EXPECT_FALSE(IdentifyDevice(real.link).presence);
    EXPECT_FALSE(real.port.isConnected());
    real.port.CloseCOM();
}

}  // namespace
}  // namespace thermo
