#pragma once
// The six settings of section "General" (and its read-only "Name") as one value: what a load gives
// and a save takes, so that the file's keys are read and written in one place and the window model
// is filled from a value and gives one back (settings/settings_file.h). Each field holds what its
// key reads as, before the window applies its own rules (the interval's clamping, Always on Top's
// click).
//
// The other sections are values of their own where they are read: "[Log]"
// is history/log_settings.h's LogSettings; "[Ports]" is read again at every
// open of a port (settings/port_resolver.h), so an edit of the mapping
// takes effect without a restart.

#include <QString>
#include <cstdint>

namespace thermo {

struct StationSettings {
    // "Left", "Top": the main window's edges in screen pixels.
    std::int32_t left = 221;
    std::int32_t top = 180;
    // "COM port": the port to open at start-up; 0 for none, any other number
    // passed on unchanged.
    std::int32_t savedPort = 1;
    // "UI-View Path": the weather file's path, as free text.
    QString outputPath;
    // "Interval": minutes between weather files, as read or as the field's
    // value stands (a number typed but never committed is kept).
    std::int32_t interval = 15;
    // "On Top": on when the key's lowest byte is 1; written as 1 or 0.
    bool alwaysOnTop = true;
    // "Name": what the user calls this copy, for its captions; read only.
    QString name;
    // No settings file at all: the program's first start here. No port is
    // opened until the user picks one (savedPort is 0); a file that exists
    // keeps "COM port"'s default of 1. Never written.
    bool firstStart = false;

    friend bool operator==(const StationSettings&, const StationSettings&) = default;
};

}  // namespace thermo
