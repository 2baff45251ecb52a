#pragma once
// ds18b20-station and ds18b20-thermometer --headless: the station on the real serial port, with
// no window, no display and no session bus needed (with a session bus it
// still shares the ports with the other copies). What the windowed program
// shows in a box is a log line; the settings file is read and never written
// (there is no window to save the place of, and a service must not change
// its own configuration). Runs until SIGTERM, SIGINT or SIGHUP, which end
// it with status 0 once the port is released.
//
//   --port DEVICE  opens DEVICE as COM1 for this run, whatever the settings
//                  say about COM port and [Ports] COM1
//   --print        one line per reading on standard output (reading_line.h);
//                  when standard output is closed the program ends
//   --verbose      debug lines in the log too
//
// Under systemd (Type=notify) it reports READY=1 once the saved port has
// been tried, STOPPING=1 at the end, and feeds the watchdog.

#include <QString>

#include "station/command_line.h"

namespace thermo {

// Creates the (non-GUI) application object, runs the program the command
// line asks for (`line.action` is Run) to its end and returns the exit
// status. `programName` names it in the log.
int runHeadless(int& argc, char** argv, const CommandLine& line, const QString& programName,
                const QString& version);

}  // namespace thermo
