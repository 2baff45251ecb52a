// Several devices on one simulated bus: wired-AND, every device seeing every
// slot, each addressed on its own by MATCH ROM, and the per-sensor commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "link/crc8.h"
#include "sim/adapter_bus.h"
#include "sim/sim_commands.h"
#include "tests/sim/bus_master.h"

namespace thermo {
namespace {

using testing::BusMaster;
using testing::searchAll;
using Rom = Ds18b20Device::Rom;
using Bytes = std::vector<std::uint8_t>;

// Ties the wire and the text commands to one AdapterBus, so a test can change a sensor with run()
// and see the effect through the master. Members are initialised in declaration order: the bus has
// to precede the master, and both bus and timing the control built from them.
struct Bus {
    std::uint32_t now = 5000;
    AdapterBus bus{[this] { return now; }};
    BusMaster master{bus};
    EchoTiming timing;
    SimControl control{bus, timing};

    // `sensors` must not exceed AdapterBus::kMaxSensors: once the bus is full, addSensor() returns
    // null, the count stops growing and the loop would not end.
    explicit Bus(int sensors = 1) {
        while (bus.sensorCount() < sensors) bus.addSensor();
    }
    CommandResult run(const char* line) { return runCommand(control, line); }
    // SKIP ROM starts the conversion on all sensors together, but the clock moves by the time of
    // the one that bus.sensor() returns. A sensor set to a longer time would still be busy
    // afterwards.
    void convertAll() {
        ASSERT_TRUE(master.reset());
        master.write({0xCC, 0x44});
        now += bus.sensor().conversionTimeMs();
    }
    Bytes readScratchpad(const Rom& rom) {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // compiles only in void functions.
        EXPECT_TRUE(master.reset());
        master.write({0x55});
        for (std::uint8_t b : rom) master.write({b});
        master.write({0xBE});
        return master.read(9);
    }
    double celsiusOf(const Rom& rom) {
        const Bytes pad = readScratchpad(rom);
        EXPECT_EQ(crc8(pad), 0) << "scratchpad of " << formatRom(rom);
        // Sixteenths of a degree, low byte first: 0x48, 0x01 is 328, which gives 20.5.
        return static_cast<std::int16_t>(pad[0] | (pad[1] << 8)) / 16.0;
    }
    // READ ROM carries no address, so the result is a real code only when one device answers; with
    // several it is the AND of their codes.
    Rom readRom() {
        EXPECT_TRUE(master.reset());
        master.write({0x33});
        const Bytes bytes = master.read(8);
        Rom rom{};
        std::copy(bytes.begin(), bytes.end(), rom.begin());
        return rom;
    }
};

// Sensors are numbered from 1. Equal codes would collapse in the set, so a set as large as the
// sensor count shows that the codes differ.
std::set<Rom> romsOf(const AdapterBus& bus) {
    std::set<Rom> out;
    for (int k = 1; k <= bus.sensorCount(); ++k) out.insert(bus.sensor(k).rom());
    return out;
}

TEST(SeveralSensors, EachHasItsOwnValidFamily28CodeAndSensorOneKeepsTheDefault) {
    Bus t(AdapterBus::kMaxSensors);
    EXPECT_EQ(t.bus.sensor(1).rom(), Ds18b20Device::defaultRom());
    EXPECT_EQ(romsOf(t.bus).size(), static_cast<std::size_t>(AdapterBus::kMaxSensors));
    for (int k = 1; k <= t.bus.sensorCount(); ++k) {
        const Rom& rom = t.bus.sensor(k).rom();
        EXPECT_EQ(rom[0], 0x28) << k;
        EXPECT_EQ(crc8(rom), 0) << k;
        EXPECT_DOUBLE_EQ(t.bus.sensor(k).temperature(), 20.0 + 0.5 * (k - 1)) << k;
    }
    EXPECT_EQ(t.bus.addSensor(), nullptr) << "no ninth sensor";
}

TEST(SeveralSensors, TheSearchFindsEveryDeviceOnTheBus) {
    for (int n : {1, 2, 3, 8}) {
        Bus t(n);
        const std::vector<Rom> found = searchAll(t.master);
        EXPECT_EQ(std::set<Rom>(found.begin(), found.end()), romsOf(t.bus)) << n << " sensors";
        // The set comparison shows that no device is missing or invented; the count adds that none
        // was reported twice.
        EXPECT_EQ(found.size(), static_cast<std::size_t>(n)) << n << " sensors";
    }
    Bus t(2);
    const Rom other = t.bus.addOtherDevice(0x01)->rom();
    EXPECT_EQ(other[0], 0x01);
    EXPECT_EQ(crc8(other), 0);
    const std::vector<Rom> found = searchAll(t.master);
    EXPECT_EQ(found.size(), 3u);
    EXPECT_NE(std::find(found.begin(), found.end(), other), found.end());
}

TEST(SeveralSensors, TheBusIsWiredAnd) {
    Bus t(2);
    const Rom a = t.bus.sensor(1).rom();
    const Rom b = t.bus.sensor(2).rom();
    Rom both{};
    // A device sending 0 pulls the line low and one sending 1 leaves it alone, so the master reads
    // a 1 only where both codes have one.
    for (std::size_t i = 0; i < both.size(); ++i) both[i] = a[i] & b[i];
    EXPECT_EQ(t.readRom(), both) << "both answer READ ROM at once";
    // This holds for these two codes, not for any pair: the AND of two valid codes could happen to
    // pass the CRC, so changing the codes can break this line.
    EXPECT_NE(crc8(both), 0) << "which fails the CRC: the cue to search";

    t.bus.removeSensor(1);
    EXPECT_EQ(t.readRom(), b) << "one left answers alone";
    t.bus.removeSensor(2);
    EXPECT_FALSE(t.master.reset()) << "no device: no presence";
    t.bus.returnSensor(1);
    EXPECT_TRUE(t.master.reset());
    EXPECT_EQ(t.readRom(), a);
}

TEST(SeveralSensors, OneConversionForAllAndMatchRomReadsEachAlone) {
    Bus t(3);
    t.bus.addOtherDevice(0x01);
    t.convertAll();
    for (int k = 1; k <= 3; ++k)
        EXPECT_DOUBLE_EQ(t.celsiusOf(t.bus.sensor(k).rom()), 20.0 + 0.5 * (k - 1)) << k;
    // A MATCH ROM for a code nobody has leaves every device silent.
    Rom nobody = t.bus.sensor(1).rom();
    // One flipped bit is enough, since MATCH ROM compares all 64 bits. The CRC byte is left as it
    // was, because the code only has to differ from those on the bus.
    nobody[3] ^= 0x40;
    EXPECT_EQ(t.readScratchpad(nobody), Bytes(9, 0xFF));
    // The other device ignores function commands: alone with sensor 1, a
    // SKIP ROM read gives sensor 1's scratchpad unspoiled.
    t.bus.removeSensor(2);
    // Sensors 2 and 3 have to go first: under SKIP ROM they would answer the read as well, and
    // their different temperatures would mix into the bytes.
    t.bus.removeSensor(3);
    ASSERT_TRUE(t.master.reset());
    t.master.write({0xCC, 0xBE});
    const Bytes pad = t.master.read(9);
    EXPECT_EQ(crc8(pad), 0);
    EXPECT_EQ(static_cast<std::int16_t>(pad[0] | (pad[1] << 8)), 20 * 16);
}

TEST(SeveralSensors, AConversionKeepsTheBusBusyUntilTheSlowestIsDone) {
    Bus t(2);
    t.bus.sensor(2).setConversionTimeMs(750);
    ASSERT_TRUE(t.master.reset());
    t.master.write({0xCC, 0x44});
    // Sensor 1 needs 500 ms and has just released the line, so the 0 read here comes from sensor
    // 2, which needs 250 more.
    t.now += 500;
    EXPECT_FALSE(t.master.bit(true)) << "sensor 2 still converts";
    t.now += 250;
    EXPECT_TRUE(t.master.bit(true));
}

TEST(SeveralSensors, AStuckSensorIsMissingFromTheSearchButStillAnswersResets) {
    Bus t(3);
    // A sensor stuck high sends nothing but ones. Alone, it makes the first bit and its complement
    // both read 1, which searchAll takes as nobody answering.
    t.bus.sensor(2).setStuckHigh(true);
    t.bus.removeSensor(1);
    t.bus.removeSensor(3);
    EXPECT_TRUE(t.master.reset());
    EXPECT_TRUE(searchAll(t.master).empty()) << "all ones: nobody answers the search";
    t.bus.returnSensor(1);
    // On a wired-AND bus the ones of sensor 2 vanish behind the bits of sensor 1, so the search
    // runs as if sensor 1 were alone.
    const std::vector<Rom> found = searchAll(t.master);
    EXPECT_EQ(found, std::vector<Rom>{t.bus.sensor(1).rom()});
}

TEST(SeveralSensorCommands, APrefixedCommandActsOnItsSensorAlone) {
    Bus t(3);
    struct Case {
        const char* line;
        const char* reply;
        int sensor;
        // Tells whether the command's effect is visible on sensor k. It is asked of all three
        // sensors, so it has to be false for one in its initial state: 4.5 degrees works because
        // they start at 20, 20.5 and 21.
        bool (*holds)(AdapterBus&, int);
    };
    // Lines without a number act on sensor 1. The rom command takes seven bytes here and the reply
    // shows eight, with the CRC 9E appended.
    const Case cases[] = {
        {"sensor 2 temp 4.5", "ok sensor 2 temp 4.5", 2,
         [](AdapterBus& b, int k) { return b.sensor(k).temperature() == 4.5; }},
        {"sensor 3 conversion-ms 94", "ok sensor 3 conversion-ms 94", 3,
         [](AdapterBus& b, int k) { return b.sensor(k).conversionTimeMs() == 94u; }},
        {"sensor 2 brownouts 0.5", "ok sensor 2 brownouts 0.5", 2,
         [](AdapterBus& b, int k) { return b.sensor(k).brownoutRate() == 0.5; }},
        {"sensor 3 fault bad-rom-crc on", "ok sensor 3 fault bad-rom-crc on", 3,
         [](AdapterBus& b, int k) { return b.sensor(k).corruptRomCrc(); }},
        {"sensor 2 fault supply-collapse on", "ok sensor 2 fault supply-collapse on", 2,
         [](AdapterBus& b, int k) { return b.sensor(k).supplyCollapse(); }},
        {"sensor 3 fault stuck-high on", "ok sensor 3 fault stuck-high on", 3,
         [](AdapterBus& b, int k) { return b.sensor(k).stuckHigh(); }},
        {"sensor 2 remove", "ok sensor 2 remove", 2,
         [](AdapterBus& b, int k) { return b.sensorRemoved(k); }},
        {"sensor 2 rom 28010203040506", "ok sensor 2 rom 280102030405069E", 2,
         [](AdapterBus& b, int k) { return b.sensor(k).rom()[1] == 0x01; }},
        {"temp -3", "ok temp -3", 1,
         [](AdapterBus& b, int k) { return b.sensor(k).temperature() == -3.0; }},
        {"fault stuck-high on", "ok fault stuck-high on", 1,
         [](AdapterBus& b, int k) { return b.sensor(k).stuckHigh(); }},
        {"sensor remove", "ok sensor remove", 1,
         [](AdapterBus& b, int k) { return b.sensorRemoved(k); }},
    };
    for (const Case& c : cases) {
        // A new bus for each case keeps one command's effect from showing up in the next check.
        Bus u(3);
        const CommandResult result = u.run(c.line);
        EXPECT_TRUE(result.ok) << c.line << ": " << result.text;
        EXPECT_EQ(result.text, c.reply) << c.line;
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(c.holds(u.bus, k), k == c.sensor) << c.line << ", sensor " << k;
    }
    EXPECT_TRUE(t.run("sensor 3 remove").ok);
    // A return is checked after a removal, as on a sensor that was present all along it would show
    // nothing.
    EXPECT_TRUE(t.run("sensor 3 return").ok);
    EXPECT_FALSE(t.bus.sensorRemoved(3));
    EXPECT_EQ(t.run("sensor 3 power-cycle").text, "ok sensor 3 power-cycle");
}

TEST(SeveralSensorCommands, AWrongSensorNumberOrCommandChangesNothing) {
    Bus t(2);
    // The whole status line serves as the snapshot, so a command that is refused but partly
    // applied shows up in whatever the line reports.
    const std::string before = statusLine(t.control);
    // Covers numbers past the count, zero, malformed or too large for an int, missing and surplus
    // words, an unknown command, a bad switch value, and `shorted`, which is refused for a single
    // sensor.
    for (const char* wrong :
         {"sensor 3 temp 4", "sensor 0 temp 4", "sensor 2", "sensor 2 temp",
          "sensor 2 fault shorted on", "sensor 2 fault bad-rom-crc maybe", "sensor 2 melt",
          "sensor 2x temp 4", "sensor 99999999999 remove", "sensor 2 remove now"}) {
        const CommandResult result = t.run(wrong);
        EXPECT_FALSE(result.ok) << wrong;
        EXPECT_FALSE(result.text.empty()) << wrong;
        EXPECT_EQ(statusLine(t.control), before) << wrong;
    }
}

TEST(SeveralSensorCommands, StatusListsEveryDevice) {
    Bus one;
    // The leading space and the equals sign tie the search to a whole field name.
    EXPECT_EQ(statusLine(one.control).find(" sensor2="), std::string::npos)
        << "one sensor: the status line as it was";
    Bus t(3);
    t.bus.addOtherDevice(0x01);
    ASSERT_TRUE(t.run("sensor 3 remove").ok);
    ASSERT_TRUE(t.run("sensor 2 fault bad-rom-crc on").ok);
    const std::string status = statusLine(t.control);
    // A sensor's field holds its code, temperature, presence and then any fault. The temperatures
    // are the initial ones, 20 + 0.5 * (K - 1), so sensor 2 shows 20.5 and sensor 3 shows 21
    // without a decimal.
    EXPECT_NE(
        status.find(" sensor2=" + formatRom(t.bus.sensor(2).rom()) + ",20.5,present,bad-rom-crc"),
        std::string::npos)
        << status;
    EXPECT_NE(status.find(" sensor3=" + formatRom(t.bus.sensor(3).rom()) + ",21,removed"),
              std::string::npos)
        << status;
    // Other devices are indexed from 0, unlike the sensors, which count from 1.
    EXPECT_NE(status.find(" other=" + formatRom(t.bus.otherDevice(0).rom())), std::string::npos)
        << status;
    EXPECT_NE(std::string(kCommandHelp).find("sensor K "), std::string::npos);
}

}  // namespace
}  // namespace thermo
