#pragma once
// The weather file for UI-View, written for one reading at the path in the
// output path field (Edit1), taken as it stands: not trimmed, not completed,
// relative to the current directory when relative. An empty path writes
// nothing. The file is replaced as a whole (see state/atomic_file.h): a
// reader never sees it empty or half written, and a failed write leaves the
// previous report in place. Two exceptions are written in place: a target
// that is not a regular file (a device), and a report whose folder this user
// may not write but the report itself may be; a reader can then catch it
// half written. A link another user put in a shared sticky folder, at the
// last name or at any folder on the way, is not followed: File access
// denied.

#include <optional>

#include "measure/io_error.h"
#include "measure/wall_clock.h"
#include "measure/weather_file_place.h"
#include "state/result.h"
#include "state/temperature_text.h"
#include "state/window_state.h"

namespace thermo {

class WeatherFile {
  public:
    WeatherFile(const WindowState& window, WallClock& clock) : window_(window), clock_(clock) {}

    // Succeeds when the report was written or the path is empty; otherwise
    // the first failure.
    Result<void, IoError> WriteWeatherFile(bool negative, std::uint16_t tenths);

    // Whether the file's place (the path, the folder, the file, its file
    // system's read-only flag or free room) looks different now than just
    // after the last failed write; false when the last write did not fail.
    bool placeChangedSinceFailure() const;

  private:
    const WindowState& window_;
    WallClock& clock_;
    std::optional<WeatherFilePlace> failedAt_;
};

}  // namespace thermo
