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
//
// The folder's path is walked by the protected-links rule of
// state/safe_path.h (a link another user put in a shared sticky folder is
// not followed, at any position), missing folders are made on the first
// append, and only regular files are opened: a FIFO, a device or a folder
// named as a month is refused without being waited on.

#include <cstdint>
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

    // The months of the month files in the folder (regular files named as
    // months; links and anything else left out), oldest first.
    std::vector<YearMonth> months() const;
    // The start of the newest row at the end of the newest of `months` that
    // holds a row (only the last 64 KiB of the newest three are read).
    std::optional<std::int64_t> newestRow(const std::vector<YearMonth>& months) const;
    // Removes the month's file, when it is a regular file.
    Status removeMonth(YearMonth month) const;

  private:
    std::string folder_;
};

}  // namespace thermo
