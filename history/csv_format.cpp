/*
 * Writes minute rows as CSV lines and reads them back, and maps months to file names. Both
 * directions share one fixed field order and fixed shapes for each field, so a line cut short or
 * altered in shape is refused as a whole instead of giving a partly filled row. Times are kept as
 * UTC seconds plus an offset, and local time is worked out only for text and for choosing the
 * month.
 */
#include "history/csv_format.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "state/temperature_text.h"
#include "state/time_stamp_text.h"

namespace thermo {

namespace {

using namespace std::chrono;

// The number `count` decimal digits at `pos` spell, if they are all there.
std::optional<int> digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
    // Signs and blanks are refused too, since only 0 to 9 count. Callers ask for at most four
    // digits, so value cannot overflow.
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SS" then "+HH:MM", "-HH:MM" or "Z".
std::optional<std::pair<std::int64_t, std::int32_t>> parseIsoTime(std::string_view text) {
    // The length test comes first because the fixed positions after it are read without further
    // checks.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const std::optional<int> y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2),
                             d = digitsAt(text, 8, 2), h = digitsAt(text, 11, 2),
                             mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    std::int32_t offset = 0;
    if (text.size() == 20 && text[19] == 'Z') {
        offset = 0;
    } else {
        if (text.size() != 25 || (text[19] != '+' && text[19] != '-') || text[22] != ':')
            return std::nullopt;
        const std::optional<int> oh = digitsAt(text, 20, 2), om = digitsAt(text, 23, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-03:30" gives -(3 * 3600 + 30 * 60) =
        // -12600.
        offset = (*oh * 3600 + *om * 60) * (text[19] == '-' ? -1 : 1);
    }
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)},
                             day{static_cast<unsigned>(*d)}};
    // ok() refuses days that the month lacks, such as 30 February. A leap second written as 60 is
    // refused as well.
    if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const std::int64_t local =
        sys_days{ymd}.time_since_epoch().count() * 86400LL + *h * 3600 + *mi * 60 + *s;
    // The text holds local time, so the offset is taken off: 01:59:00+01:00 becomes 00:59:00 UTC.
    return std::pair{local - offset, offset};
}

// "-12.3125": a sign, digits, a point and exactly four decimals.
bool parseCelsius(std::string_view text, double& value) {
    // The point and four decimals make five characters: "-12.3125" has 8 with the point at 3.
    // "1.2e10" passes this count too, but the fixed format stops at the "e", so ptr falls short of
    // the end and it is refused.
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || text.size() - point != 5) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool isHexSerial(std::string_view text) {
    // Twelve upper-case hex digits and a closing "H"; lower case is refused.
    if (text.size() != 13 || text.back() != 'H') return false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// What a text field may hold in the file: no separator, no quote, no line
// break. Anything else a port name could carry is shown as "_".
std::string fieldText(const std::string& text) {
    // parseRow splits at every comma and knows no quoting, so a separator left in a field would
    // shift the ones after it. Each byte outside printable ASCII becomes its own "_".
    std::string out = text;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == ',' || c == '"') c = '_';
    }
    return out;
}

}  // namespace

YearMonth YearMonth::plusMonths(int months) const {
    // Months are counted from January of year 0, so a step over the year's end needs no special
    // case: 2026-03 less 3 is 24314 - 3 = 24311, which is year 2025 and remainder 11, so December.
    // The second branch rounds down for a negative index, where plain division would round towards
    // zero and give a month below 1.
    const int index = year * 12 + (month - 1) + months;
    const int y = index >= 0 ? index / 12 : (index - 11) / 12;
    return YearMonth{y, index - y * 12 + 1};
}

std::string monthFileName(YearMonth month) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d.csv", month.year, month.month);
    return text;
}

std::optional<YearMonth> monthOfFileName(std::string_view name) {
    if (name.size() != 11 || name[4] != '-' || name.substr(7) != ".csv") return std::nullopt;
    const std::optional<int> y = digitsAt(name, 0, 4), m = digitsAt(name, 5, 2);
    if (!y || !m || *m < 1 || *m > 12) return std::nullopt;
    return YearMonth{*y, *m};
}

YearMonth monthOf(const MinuteRow& row) {
    // The row's own offset decides, not the machine's present one: a minute at 23:30 UTC on 31
    // March with an offset of +02:00 belongs to April.
    const CivilTime c = civilTimeOf(row.start, row.utcOffset);
    return YearMonth{c.year, c.month};
}

std::string isoTime(std::int64_t utcSeconds, std::int32_t utcOffset) {
    return isoTimeText(civilTimeOf(utcSeconds, utcOffset));
}

std::string celsiusText(double celsius) { return celsiusDecimals(celsius); }

std::string formatRow(const MinuteRow& row) {
    // The field order here must match kCsvHeader and the indexes parseRow uses.
    std::string line = isoTime(row.start, row.utcOffset);
    for (const double value : {row.mean, row.min, row.max}) {
        line += ',';
        line += celsiusText(value);
    }
    line += ',';
    line += std::to_string(row.readings);
    line += ',';
    line += fieldText(row.sensor);
    line += ',';
    line += fieldText(row.port);
    return line;
}

std::optional<MinuteRow> parseRow(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view fields[7];
    std::size_t count = 0;
    for (std::size_t pos = 0;;) {
        const std::size_t comma = line.find(',', pos);
        // Tested before storing, so an eighth field ends the parse instead of writing past the
        // array.
        if (count == 7) return std::nullopt;
        fields[count++] =
            line.substr(pos, comma == std::string_view::npos ? line.npos : comma - pos);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    if (count != 7) return std::nullopt;

    MinuteRow row;
    const auto time = parseIsoTime(fields[0]);
    // The header line ends here, as "time" is too short for a time stamp.
    if (!time) return std::nullopt;
    row.start = time->first;
    row.utcOffset = time->second;
    if (!parseCelsius(fields[1], row.mean) || !parseCelsius(fields[2], row.min) ||
        !parseCelsius(fields[3], row.max))
        return std::nullopt;
    const std::string_view n = fields[4];
    const auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), row.readings);
    // The number must fill its field, and a row stands for at least one reading.
    if (ec != std::errc() || ptr != n.data() + n.size() || row.readings < 1) return std::nullopt;
    // A line torn inside its last two fields must not pass for a row: the
    // serial and the port have fixed shapes.
    if (!isHexSerial(fields[5])) return std::nullopt;
    if (fields[6].size() != 4 || fields[6].substr(0, 3) != "COM") return std::nullopt;
    row.sensor = std::string(fields[5]);
    row.port = std::string(fields[6]);
    return row;
}

}  // namespace thermo
