/*
 * Checks, without starting a simulator process, how the simulator interprets its text commands and
 * how terminal settings shape the bytes it handles. The command tests push single lines through a
 * fresh bus, timing and control, then read the effect back from those objects and from the status
 * line. Refused lines are compared against a status line saved beforehand. The UART tests need
 * none of that state: they fill a termios by hand and pass it to plain functions.
 */
#include <gtest/gtest.h>

#include "link/crc8.h"
#include "sim/pty_server.h"
#include "sim/sim_commands.h"

namespace thermo {
namespace {

// A new set per test, so settings never leak between tests. The bus clock captures this, so a
// copied or moved Controls would leave the clock reading the old object. Members are built in
// declaration order: the control is built from the bus and the timing and must stay below both.
struct Controls {
    // Nothing here advances the clock, so it stays at 0 throughout the command tests.
    std::uint32_t now = 0;
    AdapterBus bus{[this] { return now; }};
    EchoTiming timing;
    SimControl control{bus, timing};
    CommandResult run(const char* line) { return runCommand(control, line); }
};

TEST(SimCommands, EachCommandChangesWhatItNames) {
    Controls t;
    EXPECT_EQ(t.run("temp -12.5").text, "ok temp -12.5");
    EXPECT_EQ(t.bus.sensor().temperature(), -12.5);
    // Spaces before, between and after the words are accepted, and the reply comes back without
    // them.
    EXPECT_EQ(t.run("  temp   125  ").text, "ok temp 125");
    EXPECT_EQ(t.bus.sensor().temperature(), 125.0);

    EXPECT_TRUE(t.run("rom 28FF641E0F160399").ok);
    EXPECT_EQ(t.bus.sensor().rom()[7], 0x99) << "a given CRC byte is kept, right or wrong";
    // Lower-case hex is accepted too. The seven bytes given are those of the default ROM, so the
    // comparison passes only if the eighth is computed as its CRC.
    EXPECT_TRUE(t.run("rom 28a21c5b010000").ok);
    EXPECT_EQ(t.bus.sensor().rom(), Ds18b20Device::defaultRom()) << "14 digits: CRC added";

    EXPECT_TRUE(t.run("conversion-ms 750").ok);
    EXPECT_EQ(t.bus.sensor().conversionTimeMs(), 750u);
    EXPECT_TRUE(t.run("bit-errors 0.001").ok);
    EXPECT_EQ(t.bus.faults().bitErrorRate, 0.001);
    EXPECT_TRUE(t.run("latency-ms 5").ok);
    EXPECT_EQ(t.timing.latencyMs, 5u);
    EXPECT_TRUE(t.run("wire-time on").ok);
    EXPECT_TRUE(t.timing.wireTime);

    // Pairs the word used in the command and in the status line with a way to read the state
    // itself, since some faults sit on the bus and others on the sensor. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    struct Fault {
        const char* name;
        bool (*on)(AdapterBus&);
    };
    const Fault faults[] = {
        {"no-sensor", [](AdapterBus& b) { return b.faults().noSensor; }},
        {"no-adapter", [](AdapterBus& b) { return b.faults().noAdapter; }},
        {"shorted", [](AdapterBus& b) { return b.faults().shorted; }},
        {"stuck-high", [](AdapterBus& b) { return b.sensor().stuckHigh(); }},
        {"bad-rom-crc", [](AdapterBus& b) { return b.sensor().corruptRomCrc(); }},
        {"supply-collapse", [](AdapterBus& b) { return b.sensor().supplyCollapse(); }},
    };
    // Each fault is switched off before the next goes on, so no check can pass because of an
    // earlier fault.
    for (const Fault& f : faults) {
        EXPECT_TRUE(t.run(("fault " + std::string(f.name) + " on").c_str()).ok) << f.name;
        EXPECT_TRUE(f.on(t.bus)) << f.name;
        EXPECT_NE(statusLine(t.control).find(f.name), std::string::npos) << f.name;
        EXPECT_TRUE(t.run(("fault " + std::string(f.name) + " off").c_str()).ok) << f.name;
        EXPECT_FALSE(f.on(t.bus)) << f.name;
    }

    EXPECT_TRUE(t.run("sensor remove").ok);
    EXPECT_TRUE(t.bus.sensorRemoved());
    EXPECT_TRUE(t.run("sensor return").ok);
    EXPECT_FALSE(t.bus.sensorRemoved());
    EXPECT_EQ(t.run("brownouts 0.25").text, "ok brownouts 0.25");
    EXPECT_EQ(t.bus.sensor().brownoutRate(), 0.25);
    // The spaces around the field pin the whole value: 0.255 would not match.
    EXPECT_NE(statusLine(t.control).find(" brownouts=0.25 "), std::string::npos);
    EXPECT_EQ(t.run("sensor power-cycle").text, "ok sensor power-cycle");
    EXPECT_EQ(t.run("noise 0.02").text, "ok noise 0.02");
    EXPECT_EQ(t.bus.faults().echoNoiseRate, 0.02);
    EXPECT_NE(statusLine(t.control).find(" noise=0.02 "), std::string::npos);
    // A rate above 1 is refused, and the 0.02 set before has to survive it.
    EXPECT_FALSE(t.run("noise 1.5").ok);
    EXPECT_EQ(t.bus.faults().echoNoiseRate, 0.02);
    // The command only raises a flag in its result; blank lines and # lines below count as
    // successful.
    EXPECT_TRUE(t.run("quit").quit);
    EXPECT_TRUE(t.run("").ok);
    EXPECT_TRUE(t.run("# a comment").ok);
}

TEST(SimCommands, AWrongCommandIsRefusedAndChangesNothing) {
    Controls t;
    // Serves as the reference for all the lines below, so a change is noticed only in settings
    // that the status line prints.
    const std::string before = statusLine(t.control);
    // Covers missing, extra and malformed arguments, non-finite numbers, wrong case, and values
    // out of range. The ROM codes have 4 digits, a non-hex G, and 18 digits; 99999999999 does not
    // fit in 32 bits, whose largest value is 4294967295.
    for (const char* wrong : {"temp",
                              "brownouts",
                              "brownouts 1.5",
                              "sensor power",
                              "temp abc",
                              "temp 1 2",
                              "temp nan",
                              "temp inf",
                              "temp 20C",
                              "Temp 20",
                              "rom 28A2",
                              "rom 28A21C5B0100009G",
                              "rom 28A21C5B01000096FF",
                              "conversion-ms -1",
                              "conversion-ms 1.5",
                              "conversion-ms 99999999999",
                              "fault shorted",
                              "fault shorted yes",
                              "fault melted on",
                              "bit-errors -0.1",
                              "bit-errors 1.01",
                              "latency-ms x",
                              "wire-time maybe",
                              "sensor",
                              "sensor unplug",
                              "status now",
                              "frobnicate"}) {
        const CommandResult result = t.run(wrong);
        EXPECT_FALSE(result.ok) << wrong;
        EXPECT_FALSE(result.text.empty()) << wrong;
        // Compared after every line, so a change is blamed on the line that made it.
        EXPECT_EQ(statusLine(t.control), before) << wrong;
    }
}

TEST(SimCommands, HelpNamesEveryCommand) {
    for (const char* command :
         {"temp ", "rom ", "conversion-ms ", "fault ", "no-sensor", "no-adapter", "shorted",
          "stuck-high", "bad-rom-crc", "bit-errors ", "latency-ms ", "wire-time ",
          "sensor remove|return", "status", "help", "quit"})
        EXPECT_NE(std::string(kCommandHelp).find(command), std::string::npos) << command;
}

TEST(UartInput, InputFlagsDecideWhatABadFrameBecomes) {
    // The two flags in the frame mark a parity error and a framing error. An empty delivered value
    // means the client gets no byte at all.
    struct Case {
        const char* what;
        ReceivedFrame frame;
        tcflag_t iflag, cflag;
        std::optional<std::uint8_t> delivered;
    };
    // Without INPCK a damaged byte passes unchanged; with it the byte reads as 0x00; adding IGNPAR
    // drops it. A good byte is untouched by these flags, but without CREAD even that one is lost.
    const Case cases[] = {
        {"good", {0xE0, false, false}, 0, CREAD, 0xE0},
        {"good, errors ignored", {0xE0, false, false}, INPCK | IGNPAR, CREAD, 0xE0},
        {"parity, unchecked", {0xE0, true, false}, 0, CREAD, 0xE0},
        {"parity, checked", {0xE0, true, false}, INPCK, CREAD, 0x00},
        {"parity, ignored", {0xE0, true, false}, INPCK | IGNPAR, CREAD, std::nullopt},
        {"framing, checked", {0x40, false, true}, INPCK, CREAD, 0x00},
        {"receiver off", {0xE0, false, false}, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // Starting from zero leaves PARMRK off, so a checked error gives a single 0x00 and not a
        // marked sequence.
        termios tio{};
        tio.c_iflag = c.iflag;
        tio.c_cflag = c.cflag | CS8;
        EXPECT_EQ(deliveredByte(c.frame, tio), c.delivered) << c.what;
    }
}

TEST(UartInput, TermiosGivesTheFrame) {
    termios tio{};
    // PARODD selects odd parity only together with PARENB. The flags are assigned before the speed
    // because Linux keeps speed bits in c_cflag too, and a later assignment would erase them.
    tio.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CREAD;
    cfsetspeed(&tio, B115200);
    LineSettings line = lineSettingsFromTermios(tio);
    EXPECT_EQ(line.txBaud, 115200);
    EXPECT_EQ(line.rxBaud, 115200);
    EXPECT_EQ(line.dataBits, 7);
    EXPECT_EQ(line.parity, Parity::Odd);
    EXPECT_EQ(line.stopBits, 2);

    tio.c_cflag = CS8 | CREAD;
    cfsetspeed(&tio, B0);
    line = lineSettingsFromTermios(tio);
    EXPECT_EQ(line.txBaud, 0) << "hung up: nothing is sent";
    EXPECT_EQ(line.parity, Parity::None);
    // On Linux the B constants are codes and not the rates themselves, so they have to be
    // translated.
    EXPECT_EQ(baudFromSpeed(B9600), 9600);
    EXPECT_EQ(baudFromSpeed(B4000000), 4000000);
}

}  // namespace
}  // namespace thermo
