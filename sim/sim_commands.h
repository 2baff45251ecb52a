#pragma once
// The settings of the simulated adapter and sensor that its user can change,
// from the command line at start and by commands on standard input while it
// runs, and the parsing of both. Values are checked strictly: a command that
// does not parse changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/adapter_bus.h"

namespace thermo {

// How echoes are delayed on their way back to the client.
struct EchoTiming {
    std::uint32_t latencyMs = 0;  // added to every echo
    bool wireTime = false;        // also the byte's time on the wire at the port's rate
};

// Counters the server keeps, shown by `status`.
struct ServeCounters {
    std::uint64_t bytes = 0;    // bytes the client sent
    std::uint64_t resets = 0;   // of those, the ones long enough to reset the bus
    std::uint64_t dropped = 0;  // echoes the client's receive buffer had no room for
    std::int32_t lastBaud = 0;  // the client's rate at its last byte
};

struct SimControl {
    AdapterBus& bus;
    EchoTiming& timing;
    const ServeCounters* counters = nullptr;
};

struct CommandResult {
    bool ok = false;
    bool quit = false;
    std::string text;  // the reply line when ok, the reason otherwise
};

// Value parsers shared by options and commands.
std::optional<double> parseCelsius(std::string_view text);
std::optional<std::uint32_t> parseMillis(std::string_view text);
std::optional<double> parseRate(std::string_view text);  // 0 to 1
std::optional<bool> parseOnOff(std::string_view text);
// 16 hex digits, family code first as the bus sends it, taken as given (a
// wrong CRC byte stays wrong); or 14 digits, and the CRC byte is added.
std::optional<Ds18b20Device::Rom> parseRom(std::string_view text);
std::string formatRom(const Ds18b20Device::Rom& rom);

// Names the fault options and the `fault` command accept.
bool setFault(AdapterBus& bus, std::string_view name, bool on);

// One line of input. Blank lines and lines starting with '#' do nothing.
CommandResult runCommand(SimControl control, std::string_view line);

// One line describing the whole simulated state.
std::string statusLine(SimControl control);

// The command reference, for --help and the `help` command.
extern const char* const kCommandHelp;

}  // namespace thermo
