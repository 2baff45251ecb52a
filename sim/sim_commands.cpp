/*
 * Turns one line of text into a change to the simulated bus, one of its sensors or the echo
 * timing, and returns a reply. The line is split into words, the first word picks the command, and
 * an argument is parsed completely before a setter runs, so a refused line leaves the state as it
 * was. Commands for a single sensor share one handler, which gets the sensor number and the reply
 * prefix; bus-wide settings are written directly through the SimControl. The status line reads its
 * values back from those same objects, so nothing is remembered here between calls.
 */
#include "sim/sim_commands.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "link/crc8.h"

namespace thermo {

namespace {

// The words are views into the caller's text, not copies, so they are valid only while that text
// lives. "  temp  4.5 " gives "temp" and "4.5".
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // After trailing spaces the skip above stops at the end of the line with i equal to start.
        // Storing nothing then keeps empty words out, which runCommand relies on when it reads the
        // first character of a word.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Six significant digits without trailing zeros: 85.0 becomes "85", -12.5 stays "-12.5". Rates are
// printed through it too, so a reply may show a rounded value while the setter got the full one.
std::string formatCelsius(double celsius) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", celsius);
    return text;
}

// Lists only the flags held by the device itself, joined by commas. An empty result tells
// statusLine to leave the field out.
std::string sensorFaults(const Ds18b20Device& sensor) {
    std::string out;
    auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!out.empty()) out += ',';
        out += name;
    };
    add(sensor.stuckHigh(), "stuck-high");
    add(sensor.corruptRomCrc(), "bad-rom-crc");
    add(sensor.supplyCollapse(), "supply-collapse");
    return out;
}

// Both helpers leave the second flag false; of the results built here only the one for quit sets
// it.
CommandResult fail(std::string text) { return {false, false, std::move(text)}; }
CommandResult done(std::string text) { return {true, false, std::move(text)}; }

}  // namespace

// Sent after the "ok help" line, so this reply spans many lines. The names and argument forms are
// matched by hand in sensorCommand, setFault and runCommand, so a change to a command there needs
// the same change here.
const char* const kCommandHelp =
    "Commands on standard input, one per line (each accepted one is answered\n"
    "with a line starting \"ok\" on standard output; a wrong one gets a line on\n"
    "standard error and changes nothing):\n"
    "  temp CELSIUS               temperature the next conversion measures\n"
    "                             (the sensor's range is -55 to 125)\n"
    "  rom HEX                    the sensor's ROM code (16 hex digits, family\n"
    "                             first; 14 digits get their CRC byte added)\n"
    "  conversion-ms N            how long CONVERT T takes\n"
    "  fault NAME on|off          NAME: no-sensor, no-adapter, shorted,\n"
    "                             stuck-high, bad-rom-crc, supply-collapse (the\n"
    "                             supply collapses at every conversion: the\n"
    "                             sensor restarts, 85 degC and EEPROM values)\n"
    "  bit-errors RATE            chance (0 to 1) that an echo is damaged: its\n"
    "                             first bit, the one the bus master reads, flips\n"
    "  noise RATE                 chance (0 to 1) that noise replaces an echo by a\n"
    "                             random byte\n"
    "  latency-ms N               delay every echo by N ms\n"
    "  wire-time on|off           also delay every echo by its time on the wire\n"
    "  sensor remove|return       pull the sensor off the bus; plug it back in\n"
    "                             (it comes back in its power-on state, 85 degC)\n"
    "  sensor power-cycle         the sensor loses its supply for a moment: back\n"
    "                             in its power-on state, a running conversion lost\n"
    "  brownouts RATE             chance (0 to 1) that the supply fails at a random\n"
    "                             moment of each conversion (a weak DTR line)\n"
    "  sensor K COMMAND           with several sensors (--sensors N): COMMAND acts\n"
    "                             on sensor K (1 to N) alone; COMMAND is temp,\n"
    "                             rom, conversion-ms, brownouts, remove, return,\n"
    "                             power-cycle or fault stuck-high|bad-rom-crc|\n"
    "                             supply-collapse on|off, e.g. sensor 2 temp 4.5.\n"
    "                             Without \"sensor K\" those commands act on sensor\n"
    "                             1; the other faults act on the whole bus\n"
    "  status                     print one line with the whole state\n"
    "  help                       print this list\n"
    "  quit                       stop the simulator\n";

std::optional<double> parseCelsius(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // strtod reads up to a terminating zero, which a view into a longer line does not have; the
    // copy supplies one.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The number must use up the whole word, so "4.5C" is refused. The finite test turns away
    // "nan", "inf" and values too large for a double, such as "1e999".
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Reading into an unsigned type refuses a sign, so "-5" and "+5" both fail, as does "12x", where
// parsing stops early. A number over 32 bits comes back as an error code instead of wrapping. Also
// used to read the K of "sensor K".
std::optional<std::uint32_t> parseMillis(std::string_view text) {
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    if (value > 3'600'000) return std::nullopt;  // an hour: anything longer is a typo
    return value;
}

std::optional<double> parseRate(std::string_view text) {
    // Not-a-number is already refused here, which matters because it would pass both comparisons
    // below. The limits 0 and 1 themselves are accepted.
    const std::optional<double> value = parseCelsius(text);
    if (!value || *value < 0.0 || *value > 1.0) return std::nullopt;
    return value;
}

// None means neither word was given, which is different from "off"; callers test for it before
// using the value.
std::optional<bool> parseOnOff(std::string_view text) {
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

// With 16 digits the last byte is taken as typed, even if it does not match the CRC, so a wrong
// one can be set on purpose. With 14 digits it is computed: 28A21C5B010000 gets 96 as its last
// byte.
std::optional<Ds18b20Device::Rom> parseRom(std::string_view text) {
    if (text.size() != 16 && text.size() != 14) return std::nullopt;
    Ds18b20Device::Rom rom{};
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        unsigned value = 0;
        const char* first = text.data() + 2 * i;
        const auto [ptr, ec] = std::from_chars(first, first + 2, value, 16);
        // The position check catches a pair with only one valid digit: "2G" parses as 2 without an
        // error but stops one character short.
        if (ec != std::errc() || ptr != first + 2) return std::nullopt;
        rom[i] = static_cast<std::uint8_t>(value);
    }
    if (text.size() == 14) rom[7] = crc8(std::span<const std::uint8_t>(rom.data(), 7));
    return rom;
}

// Two upper-case digits for each byte, zero-padded, so the result is 16 digits long and parseRom
// accepts it again.
std::string formatRom(const Ds18b20Device::Rom& rom) {
    std::string out;
    char hex[3];
    for (std::uint8_t byte : rom) {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        out += hex;
    }
    return out;
}

// Returns false for an unknown name, with nothing changed. Calls from runCommand get this far only
// for no-sensor, no-adapter, shorted and unknown names, because sensorCommand has already handled
// the other three.
bool setFault(AdapterBus& bus, std::string_view name, bool on) {
    BusFaults& faults = bus.faults();
    if (name == "no-sensor")
        faults.noSensor = on;
    else if (name == "no-adapter")
        faults.noAdapter = on;
    else if (name == "shorted")
        faults.shorted = on;
    else if (name == "stuck-high")
        bus.sensor().setStuckHigh(on);
    else if (name == "bad-rom-crc")
        bus.sensor().setCorruptRomCrc(on);
    else if (name == "supply-collapse")
        bus.sensor().setSupplyCollapse(on);
    else
        return false;
    return true;
}

// Builds space-separated key=value fields on a single line. The fields up to the faults describe
// the sensor that bus.sensor() returns without a number; further sensors get one compact field
// each near the end.
std::string statusLine(SimControl control) {
    AdapterBus& bus = control.bus;
    const BusFaults& faults = bus.faults();
    std::string out = "status temp=" + formatCelsius(bus.sensor().temperature());
    out += " rom=" + formatRom(bus.sensor().rom());
    out += " conversion-ms=" + std::to_string(bus.sensor().conversionTimeMs());
    out += " sensor=" + std::string(bus.sensorRemoved() ? "removed" : "present");
    out += " brownouts=" + formatCelsius(bus.sensor().brownoutRate());
    std::string active;
    auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!active.empty()) active += ',';
        active += name;
    };
    add(faults.noSensor, "no-sensor");
    add(faults.noAdapter, "no-adapter");
    add(faults.shorted, "shorted");
    // Two flags feed this name, one of the bus and one of the sensor; the commands here change
    // only the sensor's.
    add(faults.stuckHigh || bus.sensor().stuckHigh(), "stuck-high");
    add(bus.sensor().corruptRomCrc(), "bad-rom-crc");
    add(bus.sensor().supplyCollapse(), "supply-collapse");
    // The word "none" keeps the value from being empty, so a reader can still split the line at
    // spaces and equals signs.
    out += " faults=" + (active.empty() ? std::string("none") : active);
    out += " bit-errors=" + formatCelsius(faults.bitErrorRate);
    out += " noise=" + formatCelsius(faults.echoNoiseRate);
    out += " latency-ms=" + std::to_string(control.timing.latencyMs);
    out += " wire-time=" + std::string(control.timing.wireTime ? "on" : "off");
    // The counters are optional: with a null pointer these four fields are left out.
    if (control.counters) {
        out += " bytes=" + std::to_string(control.counters->bytes);
        out += " resets=" + std::to_string(control.counters->resets);
        out += " dropped=" + std::to_string(control.counters->dropped);
        out += " baud=" + std::to_string(control.counters->lastBaud);
    }
    // The other devices, when there are any: sensorK=ROM,temp,present|removed[,faults]
    for (int k = 2; k <= bus.sensorCount(); ++k) {
        const Ds18b20Device& sensor = bus.sensor(k);
        out += " sensor" + std::to_string(k) + "=" + formatRom(sensor.rom()) + "," +
               formatCelsius(sensor.temperature()) + "," +
               (bus.sensorRemoved(k) ? "removed" : "present");
        const std::string own = sensorFaults(sensor);
        // Faults are comma-separated like the values before them, so everything after the third
        // value is a fault: sensor2=ROM,20,present,stuck-high,bad-rom-crc has two.
        if (!own.empty()) out += "," + own;
    }
    for (int i = 0; i < bus.otherDeviceCount(); ++i)
        out += " other=" + formatRom(bus.otherDevice(i).rom());
    return out;
}

namespace {

// The commands that act on one sensor: `w` from its command word on, the
// reply prefixed with `prefix` ("" for sensor 1 unprefixed, "sensor 2 ").
// None when the word names no sensor command.
std::optional<CommandResult> sensorCommand(AdapterBus& bus, int number,
                                           const std::vector<std::string_view>& w,
                                           const std::string& prefix) {
    const std::string_view name = w[0];
    // Counts the arguments after the command word: "temp 4.5" has arity 1. It is tested before
    // w[1] is read, since that word may not exist.
    auto arity = [&](std::size_t count) { return w.size() == count + 1; };
    Ds18b20Device& sensor = bus.sensor(number);
    const std::string ok = "ok " + prefix;
    // The four commands that take a value return a result even for a bad argument, namely a
    // failure with its own text. runCommand depends on this: it dereferences the result for these
    // names without testing it.
    if (name == "temp") {
        const std::optional<double> celsius = arity(1) ? parseCelsius(w[1]) : std::nullopt;
        if (!celsius) return fail("temp needs a temperature in degrees Celsius, e.g. temp -12.5");
        sensor.setTemperature(*celsius);
        return done(ok + "temp " + formatCelsius(*celsius));
    }
    if (name == "rom") {
        const auto rom = arity(1) ? parseRom(w[1]) : std::nullopt;
        if (!rom) return fail("rom needs 16 hex digits (or 14 without the CRC byte)");
        sensor.setRom(*rom);
        return done(ok + "rom " + formatRom(*rom));
    }
    if (name == "conversion-ms") {
        const auto ms = arity(1) ? parseMillis(w[1]) : std::nullopt;
        if (!ms) return fail("conversion-ms needs a whole number of milliseconds");
        sensor.setConversionTimeMs(*ms);
        return done(ok + "conversion-ms " + std::to_string(*ms));
    }
    if (name == "brownouts") {
        const auto rate = arity(1) ? parseRate(w[1]) : std::nullopt;
        if (!rate) return fail("brownouts needs a rate from 0 to 1");
        sensor.setBrownoutRate(*rate);
        return done(ok + "brownouts " + formatCelsius(*rate));
    }
    // An extra word, as in "remove now", matches nothing here and ends in none, so the caller
    // words the error.
    if (name == "remove" && arity(0)) {
        bus.removeSensor(number);
        return done(ok + "remove");
    }
    if (name == "return" && arity(0)) {
        bus.returnSensor(number);
        return done(ok + "return");
    }
    if (name == "power-cycle" && arity(0)) {
        // This restarts the device without telling the bus, so a removed sensor stays removed.
        sensor.powerOn();
        return done(ok + "power-cycle");
    }
    if (name == "fault" && w.size() == 3) {
        const auto on = parseOnOff(w[2]);
        // None rather than a failure, because the caller knows which fault names are possible in
        // its form of the command. Bus-wide names such as "shorted" also end in none, and
        // runCommand then tries setFault.
        if (!on) return std::nullopt;
        if (w[1] == "stuck-high")
            sensor.setStuckHigh(*on);
        else if (w[1] == "bad-rom-crc")
            sensor.setCorruptRomCrc(*on);
        else if (w[1] == "supply-collapse")
            sensor.setSupplyCollapse(*on);
        else
            return std::nullopt;
        return done(ok + "fault " + std::string(w[1]) + (*on ? " on" : " off"));
    }
    return std::nullopt;
}

}  // namespace

CommandResult runCommand(SimControl control, std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    // Blank lines and lines whose first word starts with # succeed with an empty reply. A #
    // further on is an ordinary word, so "temp 5 # warm" fails on its word count.
    if (w.empty() || w[0].front() == '#') return {true, false, std::string()};
    const std::string_view name = w[0];
    const std::string argument = w.size() > 1 ? std::string(w[1]) : std::string();
    auto arity = [&](std::size_t count) { return w.size() == count + 1; };
    AdapterBus& bus = control.bus;

    // A digit after "sensor" selects the numbered form, which needs at least one more word.
    // "sensor 2" alone therefore falls through to the next branch and gets its usage text.
    if (name == "sensor" && w.size() >= 3 && std::isdigit(static_cast<unsigned char>(w[1][0]))) {
        const std::optional<std::uint32_t> number = parseMillis(w[1]);
        // The range is checked before the number is used to look up a sensor; 0 and anything above
        // the sensor count are refused.
        if (!number || *number < 1 || *number > static_cast<std::uint32_t>(bus.sensorCount()))
            return fail("sensor " + std::string(w[1].substr(0, 10)) +
                        ": the bus has sensors 1 to " + std::to_string(bus.sensorCount()));
        const int k = static_cast<int>(*number);
        // Dropping "sensor 2" leaves "temp 4.5", the same shape sensorCommand sees for an
        // unprefixed command.
        const std::vector<std::string_view> rest(w.begin() + 2, w.end());
        if (std::optional<CommandResult> result =
                sensorCommand(bus, k, rest, "sensor " + std::to_string(k) + " "))
            return *result;
        return fail(
            "sensor K needs temp, rom, conversion-ms, brownouts, remove, return, power-cycle or "
            "fault (stuck-high, bad-rom-crc, supply-collapse) on|off");
    }
    if (name == "sensor") {
        const std::vector<std::string_view> rest(w.begin() + 1, w.end());
        // These three words, with nothing after them, are exactly what sensorCommand answers with
        // a result, so dereferencing it unchecked holds. A word added here must be added there as
        // well, or an empty optional is dereferenced.
        if (arity(1) && (w[1] == "remove" || w[1] == "return" || w[1] == "power-cycle"))
            return *sensorCommand(bus, 1, rest, "sensor ");
        return fail("sensor needs remove, return or power-cycle (or a number: sensor 2 temp 4.5)");
    }
    if (name == "temp" || name == "rom" || name == "conversion-ms" || name == "brownouts")
        return *sensorCommand(bus, 1, w, "");
    if (name == "fault") {
        const auto on = w.size() == 3 ? parseOnOff(w[2]) : std::nullopt;
        if (on) {
            // The sensor's own faults are tried first and act on sensor 1; only a name not known
            // there goes on to the bus. A name neither accepts reaches the usage text below.
            if (std::optional<CommandResult> result = sensorCommand(bus, 1, w, "")) return *result;
            if (setFault(bus, w[1], *on))
                return done("ok fault " + argument + (*on ? " on" : " off"));
        }
        return fail(
            "fault needs a name (no-sensor, no-adapter, shorted, stuck-high, "
            "bad-rom-crc, supply-collapse) and on or off");
    }
    if (name == "bit-errors") {
        const auto rate = arity(1) ? parseRate(w[1]) : std::nullopt;
        if (!rate) return fail("bit-errors needs a rate from 0 to 1");
        bus.faults().bitErrorRate = *rate;
        return done("ok bit-errors " + formatCelsius(*rate));
    }
    if (name == "noise") {
        const auto rate = arity(1) ? parseRate(w[1]) : std::nullopt;
        if (!rate) return fail("noise needs a rate from 0 to 1");
        bus.faults().echoNoiseRate = *rate;
        return done("ok noise " + formatCelsius(*rate));
    }
    if (name == "latency-ms") {
        const auto ms = arity(1) ? parseMillis(w[1]) : std::nullopt;
        if (!ms) return fail("latency-ms needs a whole number of milliseconds");
        // PtyServer adds the latency when it queues an echo, so echoes already waiting keep their
        // due time, and later ones are not sent ahead of them even if the value drops.
        control.timing.latencyMs = *ms;
        return done("ok latency-ms " + std::to_string(*ms));
    }
    if (name == "wire-time") {
        const auto on = arity(1) ? parseOnOff(w[1]) : std::nullopt;
        if (!on) return fail("wire-time needs on or off");
        control.timing.wireTime = *on;
        return done(std::string("ok wire-time ") + (*on ? "on" : "off"));
    }
    // With extra words, status, help and quit do not match and are reported as unknown commands.
    if (name == "status" && arity(0)) return done(statusLine(control));
    if (name == "help" && arity(0)) return done(std::string("ok help\n") + kCommandHelp);
    // The second flag asks the caller to stop; the reply is filled in as for other accepted
    // commands.
    if (name == "quit" && arity(0)) return {true, true, "ok quit"};
    // Quotes at most 60 characters of the line, so a very long input does not fill the error
    // output.
    return fail("unknown command '" + std::string(line.substr(0, 60)) + "' (try 'help')");
}

}  // namespace thermo
