#pragma once
// Reading the log back: the rows of a span of time, from the month files that
// cover it. Lines that are not whole rows (the header, a line torn by a
// crash, anything a person typed) are skipped; so is a last line without its
// line break, which may still be being written. Two rows of the same minute
// and sensor (a restart within a minute writes the minute's first part and
// then the rest) are merged into one.

#include <cstdint>
#include <string>
#include <vector>

#include "history/minute_row.h"

namespace thermo {

// The rows whose minute starts in [fromUtc, toUtc), oldest first. Missing
// files and folders, and an empty folder name, read as no rows.
std::vector<MinuteRow> readSpan(const std::string& folder, std::int64_t fromUtc,
                                std::int64_t toUtc);

// The rows of one file's text, in file order, merged as above.
std::vector<MinuteRow> parseRows(std::string_view text, std::int64_t fromUtc, std::int64_t toUtc);

}  // namespace thermo
