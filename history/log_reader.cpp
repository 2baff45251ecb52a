#include "history/log_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "history/csv_format.h"
#include "history/log_folder.h"

namespace thermo {

namespace {

// Weighted by the readings, so the merged mean is the minute's mean.
void mergeInto(MinuteRow& into, const MinuteRow& more) {
    const int n = into.readings + more.readings;
    into.mean = (into.mean * into.readings + more.mean * more.readings) / n;
    into.min = std::min(into.min, more.min);
    into.max = std::max(into.max, more.max);
    into.readings = n;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void appendMerged(std::vector<MinuteRow>& rows, MinuteRow row) {
    // Merging looks back a few rows only: a repeat of a minute follows it at
    // once (one restart), or after another sensor's rows (two copies).
    for (std::size_t back = 0; back < rows.size() && back < 4; ++back) {
        MinuteRow& earlier = rows[rows.size() - 1 - back];
        if (earlier.start == row.start && earlier.sensor == row.sensor) {
            mergeInto(earlier, row);
            return;
        }
    }
    rows.push_back(std::move(row));
}

}  // namespace

std::vector<MinuteRow> parseRows(std::string_view text, std::int64_t fromUtc, std::int64_t toUtc) {
    std::vector<MinuteRow> rows;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) break;  // torn, or being written
        std::optional<MinuteRow> row = parseRow(text.substr(pos, end - pos));
        pos = end + 1;
        if (!row || row->start < fromUtc || row->start >= toUtc) continue;
        appendMerged(rows, std::move(*row));
    }
    return rows;
}

std::vector<MinuteRow> readSpan(const std::string& folder, std::int64_t fromUtc,
                                std::int64_t toUtc) {
    std::vector<MinuteRow> rows;
    // No folder is no log, not the current directory.
    if (folder.empty() || toUtc <= fromUtc) return rows;
    // A month file holds local months; the offsets of this planet lie within
    // a day of UTC, so a day either side finds every file that may hold a
    // minute of the span.
    const auto monthAt = [](std::int64_t utc) {
        MinuteRow probe;
        probe.start = utc;
        return monthOf(probe);
    };
    const LogFolder files(folder);
    const YearMonth last = monthAt(toUtc + 86400);
    for (YearMonth m = monthAt(fromUtc - 86400); m <= last; m = m.plusMonths(1)) {
        const std::string text = readWhole(files.fileOf(m));
        for (MinuteRow& row : parseRows(text, fromUtc, toUtc)) rows.push_back(std::move(row));
    }
    // Files hold their rows in the order written; a clock set back, or rows
    // of the same minute in two neighbouring files, are put right here.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const MinuteRow& a, const MinuteRow& b) { return a.start < b.start; });
    return rows;
}

}  // namespace thermo
