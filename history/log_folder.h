#pragma once
// The folder of month files: appending a row to its month's file, and
// removing months older than the user keeps.
//
// A row is appended with one write to a file opened for appending, then
// flushed to the disk, so a power cut loses at most the minute being
// written. A new file gets the header line first. A file whose last line was
// torn (a crash or a full disk in the middle of a write) gets a line break
// before the next row, so that row starts on a line of its own; the torn
// line stays, and readers skip it. Files are never rewritten.

#include <optional>
#include <string>
#include <vector>

#include "history/csv_format.h"
#include "history/minute_row.h"
#include "state/result.h"

namespace thermo {

// $XDG_DATA_HOME/ds18b20-thermometer/log, by default
// ~/.local/share/ds18b20-thermometer/log. A relative or empty $XDG_DATA_HOME
// is ignored, as the desktop's rule says.
std::string defaultLogFolder(const std::string& home, const char* xdgDataHome);
// The same from this process's environment.
std::string defaultLogFolder();
// For the program run as a service: "log" in the state directory systemd
// gives it ($STATE_DIRECTORY, the first of its list), else as above.
std::string serviceLogFolder(const char* stateDirectory, const std::string& fallback);
std::string serviceLogFolder();

class LogFolder {
  public:
    explicit LogFolder(std::string folder) : folder_(std::move(folder)) {}

    const std::string& path() const { return folder_; }
    std::string fileOf(YearMonth month) const;

    // Appends the row to its month's file, making the folder (and those above
    // it) when missing. On failure nothing of the row may have been written,
    // or a part of it, which the next append turns into a torn line.
    Status append(const MinuteRow& row) const;

    // Removes the month files of months more than `keepMonths` before
    // `current` (so 24 keeps the current month and the 24 before it); 0 or
    // less keeps everything. Only files named as months are touched. Returns
    // the names removed.
    std::vector<std::string> removeOlderThan(YearMonth current, int keepMonths) const;

  private:
    std::string folder_;
};

}  // namespace thermo
