#pragma once
// The one process-wide record every subsystem shares. It holds only plain
// values; whoever owns a field is named beside it. All fields start at zero.

#include <cstdint>
#include <string>

namespace thermo {

struct ThermometerState {
    // Port this copy holds open, normally 1..4; 0 for none. A saved number
    // outside 1..4 is used unchanged. Owned by port selection; the station's
    // status reads its held port from here (WindowState::status).
    std::int32_t CurrentPort = 0;
    // Port to open at start-up; loaded and saved with the settings.
    std::int32_t SavedPort = 0;
    // Identifier of the "COM_Change" notice once the broadcast is registered;
    // 0 until then.
    std::uint32_t ComChangeMsg = 0;
    // Directory of the program file, with its trailing separator. Set by the
    // station as it starts, from the directory the settings file was looked
    // for in (station/program_files.h); the running program's one copy.
    std::string ProgramDir;
};

}  // namespace thermo
