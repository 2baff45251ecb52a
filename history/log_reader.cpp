#include "history/log_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>

#include "history/csv_format.h"
#include "history/log_folder.h"
#include "state/safe_path.h"

namespace thermo {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::int64_t kMostBytesPerFile = 256LL * 1024 * 1024;
// Longer than any row the log writes (about 70 bytes) by far.
constexpr std::size_t kLongestLine = 1024;
constexpr double kLowestCelsius = -55.0;
constexpr double kHighestCelsius = 125.0;
// The mean is written to four decimals.
constexpr double kMeanSlack = 0.0001;

// Weighted by the readings, so the merged mean is the minute's mean. A merge
// that would count more readings than a row may is a repeat, not a part.
void mergeInto(MinuteRow& into, const MinuteRow& more) {
    const std::int64_t n = static_cast<std::int64_t>(into.readings) + more.readings;
    if (n > kMostReadingsPerRow) return;
    into.mean = (into.mean * into.readings + more.mean * more.readings) / static_cast<double>(n);
    into.min = std::min(into.min, more.min);
    into.max = std::max(into.max, more.max);
    into.readings = static_cast<int>(n);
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

std::int64_t mostRows(std::int64_t fromUtc, std::int64_t toUtc) {
    if (toUtc <= fromUtc) return 0;
    // Unsigned: a span from the dawn of time to its end must not overflow.
    const std::uint64_t minutes =
        (static_cast<std::uint64_t>(toUtc) - static_cast<std::uint64_t>(fromUtc)) / 60;
    if (minutes > static_cast<std::uint64_t>(INT64_MAX / kMostRowsPerMinute) - 64) return INT64_MAX;
    return static_cast<std::int64_t>(minutes) * kMostRowsPerMinute + 64;
}

// Rows of a span gathered line by line, kept within their bound.
class SpanCollector {
  public:
    SpanCollector(std::int64_t fromUtc, std::int64_t toUtc)
        : from_(fromUtc), to_(toUtc), most_(mostRows(fromUtc, toUtc)) {}

    void line(std::string_view text) {
        std::optional<MinuteRow> row = parseRow(text);
        if (!row || row->start < from_ || row->start >= to_ || !plausibleRow(*row)) return;
        if (static_cast<std::int64_t>(rows_.size()) >= most_) {
            ++dropped_;
            return;
        }
        appendMerged(rows_, std::move(*row));
    }

    std::vector<MinuteRow>& rows() { return rows_; }
    std::size_t dropped() const { return dropped_; }

  private:
    std::int64_t from_, to_, most_;
    std::vector<MinuteRow> rows_;
    std::size_t dropped_ = 0;
};

// Feeds the whole lines of the open file to `collect`; a problem, if any.
std::optional<std::string> readLines(int fd, const std::string& path, SpanCollector& collect) {
    std::string buffer(kChunkBytes, '\0');
    std::string partial;
    bool skipping = false;  // inside a line too long to be a row
    std::int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return path + ": " + systemErrorFromErrno(errno, "read " + path).describe();
        }
        if (n == 0) return std::nullopt;  // a last line without its break is left
        total += n;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            if (!skipping) {
                if (partial.size() + piece.size() > kLongestLine) {
                    skipping = true;
                    partial.clear();
                } else {
                    partial.append(piece);
                }
            }
            if (end == std::string_view::npos) break;
            if (!skipping) collect.line(partial);
            partial.clear();
            skipping = false;
            chunk.remove_prefix(end + 1);
        }
        if (total >= kMostBytesPerFile)
            return path + ": only its first " + std::to_string(kMostBytesPerFile >> 20) +
                   " MiB were read";
    }
}

}  // namespace

bool plausibleRow(const MinuteRow& row) {
    const auto inRange = [](double c) { return c >= kLowestCelsius && c <= kHighestCelsius; };
    return row.readings >= 1 && row.readings <= kMostReadingsPerRow && inRange(row.min) &&
           inRange(row.max) && inRange(row.mean) && row.min <= row.max &&
           row.mean >= row.min - kMeanSlack && row.mean <= row.max + kMeanSlack;
}

std::vector<MinuteRow> parseRows(std::string_view text, std::int64_t fromUtc, std::int64_t toUtc) {
    SpanCollector collect(fromUtc, toUtc);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) break;  // torn, or being written
        collect.line(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return std::move(collect.rows());
}

std::vector<MinuteRow> rowsOfPort(const std::vector<MinuteRow>& rows, const std::string& port) {
    if (rows.empty()) return {};
    const std::string& wanted = port.empty() ? rows.back().port : port;
    std::vector<MinuteRow> kept;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(kept),
                 [&](const MinuteRow& r) { return r.port == wanted; });
    return kept;
}

std::vector<SensorChange> sensorChanges(const std::vector<MinuteRow>& rows) {
    std::vector<SensorChange> changes;
    const std::string* current = nullptr;
    for (const MinuteRow& row : rows) {
        if (current && *current != row.sensor) {
            // A minute can hold both: the swap's minute, or a restart that
            // logged the old sensor's part of it. Back and forth within one
            // minute is one change.
            if (!changes.empty() && changes.back().start == row.start) {
                changes.back().after = row.sensor;
                if (changes.back().after == changes.back().before) changes.pop_back();
            } else {
                changes.push_back({row.start, row.utcOffset, *current, row.sensor});
            }
        }
        current = &row.sensor;
    }
    return changes;
}

std::vector<MinuteRow> readSpan(const std::string& folder, std::int64_t fromUtc,
                                std::int64_t toUtc) {
    return readSpanOf(folder, fromUtc, toUtc).rows;
}

SpanRead readSpanOf(const std::string& folder, std::int64_t fromUtc, std::int64_t toUtc) {
    SpanRead read;
    // No folder is no log, not the current directory.
    if (folder.empty() || toUtc <= fromUtc) return read;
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
    SpanCollector collect(fromUtc, toUtc);
    for (YearMonth m = monthAt(fromUtc - 86400); m <= last; m = m.plusMonths(1)) {
        const std::string path = files.fileOf(m);
        Result<UniqueFd> opened = openRegularFile(path, O_RDONLY);
        if (!opened.ok()) {
            if (opened.error().errnum != ENOENT)
                read.problems.push_back(path + ": " + opened.error().describe());
            continue;
        }
        if (std::optional<std::string> problem = readLines(opened->get(), path, collect))
            read.problems.push_back(std::move(*problem));
    }
    if (collect.dropped() > 0)
        read.problems.push_back(folder + ": " + std::to_string(collect.dropped()) +
                                " rows beyond what the span can show were left out");
    read.rows = std::move(collect.rows());
    // Files hold their rows in the order written; a clock set back, or rows
    // of the same minute in two neighbouring files, are put right here.
    std::stable_sort(read.rows.begin(), read.rows.end(),
                     [](const MinuteRow& a, const MinuteRow& b) { return a.start < b.start; });
    return read;
}

}  // namespace thermo
