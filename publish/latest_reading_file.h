#pragma once
// The running station's latest shown reading, kept where `--aprs-info` (a
// beacon program's command, run as another process and maybe another user)
// can read it without opening the port: a small file in the runtime folder,
// replaced atomically at each reading and removed at a clean exit.
//
// Folder: $RUNTIME_DIRECTORY (systemd's RuntimeDirectory= of the service),
// else $XDG_RUNTIME_DIR/ds18b20-thermometer (made 0700). Name:
// "latest-<16 hex digits>", a hash of the settings file's path, so that
// copies with their own settings files keep their own. Contents, one line:
//   "ds18b20-latest 1 <UTC seconds> <raw sixteenths> <ROM code> <port>"
//
// A reader trusts a file only when it is a regular file (no link), at most
// 4 KiB, writable by its owner alone, in a folder that is no link and that
// only its owner may write, and when file and folder belong to the reader,
// to root or to the package's system user "ds18b20-thermometer".

#include <optional>
#include <string>
#include <vector>

#include "state/result.h"
#include "state/station_status.h"

namespace thermo {

inline constexpr char kServiceUser[] = "ds18b20-thermometer";

struct LatestReading {
    std::int64_t utcSeconds = 0;
    ShownReading reading;  // time in UTC
};

// The file a copy with these settings writes; none without a runtime folder.
std::optional<std::string> latestReadingPathForWriting(const std::string& settingsPath);
// Where a reader looks, in order: the writer's folders, then the service's
// /run/ds18b20-thermometer.
std::vector<std::string> latestReadingCandidates(const std::string& settingsPath);

// The file's one line for a reading, and back (none for anything else).
std::string latestReadingText(const ShownReading& reading);
std::optional<LatestReading> parseLatestReading(const std::string& text);

// Writes the file atomically (mode 0644, the folder made when missing).
Status writeLatestReading(const std::string& path, const ShownReading& reading);

// The reading in the first candidate that exists and passes the checks
// above; an error names why the last one was refused (ENOENT: none there).
Result<LatestReading> readTrustedLatestReading(const std::vector<std::string>& candidates);

// Fresh: not older than `maxAgeSeconds` at `nowUtcSeconds`, and not more
// than a minute ahead of it (a clock that went back).
bool isFresh(const LatestReading& latest, std::int64_t nowUtcSeconds, std::int64_t maxAgeSeconds);

}  // namespace thermo
