#pragma once
// Reading the log back: the rows of a span of time, from the month files that
// cover it. Lines that are not whole rows (the header, a line torn by a
// crash, anything a person typed) are skipped; so is a last line without its
// line break, which may still be being written, and a row whose values no
// sensor could have given (a temperature outside -55..+125 °C, a mean outside
// its lowest and highest, more readings than a minute holds). Two rows of the
// same minute and sensor (a restart within a minute writes the minute's first
// part and then the rest) are merged into one.
//
// The files are read as they are written, whatever else lies in the folder:
// each is opened only when it is a regular file (links followed by the
// protected-links rule of state/safe_path.h; a FIFO, a device or a folder in
// its place is refused without being waited on), read in pieces of 64 KiB,
// and never more than 256 MiB of it; a line longer than any row is skipped
// without being held. Only the rows inside the span are kept, and at most
// kMostRowsPerMinute for each minute of it.

#include <cstdint>
#include <string>
#include <vector>

#include "history/minute_row.h"

namespace thermo {

// Rows kept for each minute of a span: copies sharing a folder each write
// their own sensor's.
inline constexpr std::int64_t kMostRowsPerMinute = 16;
// Readings one row may count: a minute brings 60 at one a second; merged
// parts and copies of one sensor stay far below this.
inline constexpr int kMostReadingsPerRow = 3600;

struct SpanRead {
    std::vector<MinuteRow> rows;
    // One line for each file that could not be read whole, saying why.
    std::vector<std::string> problems;
};

// The rows whose minute starts in [fromUtc, toUtc), oldest first, and what
// could not be read. Missing files and folders, and an empty folder name,
// read as no rows and no problem.
SpanRead readSpanOf(const std::string& folder, std::int64_t fromUtc, std::int64_t toUtc);
// The rows alone.
std::vector<MinuteRow> readSpan(const std::string& folder, std::int64_t fromUtc,
                                std::int64_t toUtc);

// Whether a row's values are ones the log can have written.
bool plausibleRow(const MinuteRow& row);

// The rows of one file's text, in file order, merged as above.
std::vector<MinuteRow> parseRows(std::string_view text, std::int64_t fromUtc, std::int64_t toUtc);

// The rows (oldest first) a port's thermometer logged, whichever sensor was on
// it: a swapped sensor's week stays with the port. Copies sharing a folder
// each keep their own port's rows. With `port` empty (none chosen), the port
// of the latest row.
std::vector<MinuteRow> rowsOfPort(const std::vector<MinuteRow>& rows, const std::string& port);

// Where the sensor on the rows (oldest first, one port's) changes: the first
// minute of each sensor after another, with both serials.
struct SensorChange {
    std::int64_t start = 0;  // UTC seconds
    std::int32_t utcOffset = 0;
    std::string before;
    std::string after;

    friend bool operator==(const SensorChange&, const SensorChange&) = default;
};
std::vector<SensorChange> sensorChanges(const std::vector<MinuteRow>& rows);

}  // namespace thermo
