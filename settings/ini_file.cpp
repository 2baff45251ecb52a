#include "settings/ini_file.h"

#include <algorithm>
#include <cerrno>

#include "state/atomic_file.h"
#include "state/integer_text.h"

namespace thermo::ini {

namespace {

constexpr std::string_view kUtf8Signature = "\xEF\xBB\xBF";

// A settings file is never written in place: a failed save must leave it
// whole, and a FIFO or device where it should be is a mistake to report.
constexpr AtomicWritePolicy kSettingsPolicy{AtomicWritePolicy::NonRegular::Refuse,
                                            AtomicWritePolicy::ClosedFolder::Fail};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names as reading sees them: a NUL is a blank, letter case does not count.
bool sameName(std::string_view a, std::string_view b) {
    const auto fold = [](char c) { return c == '\0' ? ' ' : lowerAscii(c); };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return fold(x) == fold(y); });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// One line of the file, as reading takes it. Positions are in the text
// after the signature.
struct Line {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::size_t begin = 0, end = 0;  // the line without its line end
    std::size_t next = 0;            // where the next line begins
    std::string_view name;           // of the section or the key
    std::size_t valueBegin = 0;      // a key's value, after the blanks that lead it
    std::string_view value;          // without blanks at its ends
};

Line classify(std::string_view text, std::size_t begin) {
    Line line;
    line.begin = begin;
    line.end = std::min(text.find_first_of("\r\n", begin), text.size());
    line.next = line.end;
    if (line.next < text.size())
        line.next +=
            (text[line.next] == '\r' && line.next + 1 < text.size() && text[line.next + 1] == '\n')
                ? 2
                : 1;
    const std::string_view body = text.substr(begin, line.end - begin);
    std::size_t first = 0;
    while (first < body.size() && isBlank(body[first])) ++first;
    if (first == body.size() || body[first] == ';' || body[first] == '#') return line;
    if (body[first] == '[') {
        const std::size_t close = body.find(']', first);
        if (close == std::string_view::npos) return line;
        line.kind = Line::Kind::Section;
        line.name = trimmed(body.substr(first + 1, close - first - 1));
        return line;
    }
    const std::size_t equals = body.find('=', first);
    if (equals == std::string_view::npos || equals == first) return line;
    line.kind = Line::Kind::Key;
    line.name = trimmed(body.substr(first, equals - first));
    std::size_t value = equals + 1;
    while (value < body.size() && isBlank(body[value])) ++value;
    line.valueBegin = begin + value;
    line.value = trimmed(body.substr(value));
    return line;
}

// Calls `visit(line, section)` for each line in order, with the section the
// line is in; stops when it returns true.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
    std::string_view section;
    for (std::size_t at = 0; at < text.size();) {
        const Line line = classify(text, at);
        if (line.kind == Line::Kind::Section) section = line.name;
        if (visit(line, section)) return;
        at = line.next;
    }
}

// An editor that adds a signature to a file that had one makes two; both
// are taken off, so that neither becomes part of the first line's name.
std::string_view withoutSignature(std::string_view text) {
    for (int i = 0; i < 2 && text.starts_with(kUtf8Signature); ++i)
        text.remove_prefix(kUtf8Signature.size());
    return text;
}

std::optional<std::string> valueIn(std::string_view file, std::string_view section,
                                   std::string_view key) {
    std::optional<std::string> found;
    forEachLine(withoutSignature(file), [&](const Line& line, std::string_view in) {
        if (line.kind != Line::Kind::Key || !sameName(in, section) || !sameName(line.name, key))
            return false;
        found = std::string(line.value);
        std::replace(found->begin(), found->end(), '\0', ' ');
        return true;
    });
    return found;
}

// The line end new lines get: the file's own.
std::string_view lineEndOf(std::string_view text) {
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos || text[at] == '\n') return "\n";
    return text.substr(at, 1) == "\r" && at + 1 < text.size() && text[at + 1] == '\n'
               ? std::string_view("\r\n")
               : std::string_view("\r");
}

bool readableName(std::string_view name, bool isKey) {
    if (name.empty()) return !isKey;
    if (trimmed(name) != name) return false;
    if (name.find_first_of(isKey ? std::string_view("=\r\n", 3) : std::string_view("]\r\n", 3)) !=
        std::string_view::npos)
        return false;
    return !isKey || (name.front() != '[' && name.front() != ';' && name.front() != '#');
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the UTF-8 sequence a lead byte starts; 1 for anything else.
std::size_t sequenceLength(char c) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::string cutToBuffer(std::string_view value, std::size_t bufferSize) {
    const std::size_t room = bufferSize == 0 ? 0 : bufferSize - 1;
    if (value.size() <= room) return std::string(value);
    // Walk back over at most three continuation bytes to the lead byte of
    // the character the cut falls into; drop that character if it does not
    // fit whole. Text that is not UTF-8 is cut at the byte.
    std::size_t lead = room;
    while (lead > 0 && room - lead < 3 && isContinuation(value[lead])) --lead;
    std::size_t cut = room;
    if (lead < room && !isContinuation(value[lead]) && lead + sequenceLength(value[lead]) > room)
        cut = lead;
    return std::string(value.substr(0, cut));
}

std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
    const std::size_t signature = text.size() - withoutSignature(text).size();
    const std::string_view body = text.substr(signature);
    const std::string_view eol = lineEndOf(body);
    const std::string entry = std::string(key) + "=" + std::string(value);

    std::optional<Line> keyLine;
    // Where a missing key goes: after this line of the section's first header.
    std::optional<Line> lastOfSection;
    bool inFirstOfSection = section.empty();
    bool sectionSeen = section.empty();
    forEachLine(body, [&](const Line& line, std::string_view in) {
        if (line.kind == Line::Kind::Section) {
            inFirstOfSection = !sectionSeen && sameName(line.name, section);
            if (inFirstOfSection) {
                sectionSeen = true;
                lastOfSection = line;
            }
            return false;
        }
        if (line.kind != Line::Kind::Key || !sameName(in, section)) return false;
        if (sameName(line.name, key)) {
            keyLine = line;
            return true;
        }
        if (inFirstOfSection) lastOfSection = line;
        return false;
    });

    std::string result(text);
    if (keyLine) {
        result.replace(signature + keyLine->valueBegin, keyLine->end - keyLine->valueBegin, value);
        return result;
    }
    if (sectionSeen) {
        if (!lastOfSection) {  // the unnamed section, with no key yet
            result.insert(signature, entry + std::string(eol));
            return result;
        }
        const Line& after = *lastOfSection;
        if (after.next == after.end) {  // the file's last line, without its end
            result.insert(signature + after.next, std::string(eol) + entry + std::string(eol));
            return result;
        }
        // The line's own end, never a CR alone that an LF behind it would
        // join into one CR LF, swallowing the next (blank) line.
        const std::string_view end = body.substr(after.end, after.next - after.end);
        result.insert(signature + after.next, entry + std::string(end));
        return result;
    }
    std::string added;
    if (!body.empty()) {
        Line last;
        forEachLine(body, [&](const Line& line, std::string_view) {
            last = line;
            return false;
        });
        // The last line's own end: an LF behind a CR alone would join it.
        const std::string_view lastEnd = body.substr(last.end, last.next - last.end);
        if (lastEnd.empty()) added += eol;
        // A blank line between the sections, unless the file ends in one.
        if (!trimmed(body.substr(last.begin, last.end - last.begin)).empty())
            added += lastEnd.empty() ? eol : lastEnd;
    }
    added += "[" + std::string(section) + "]" + std::string(eol) + entry + std::string(eol);
    return result + added;
}

std::string readString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::size_t bufferSize) {
    std::optional<std::string> found;
    if (const Result<std::string> text = readWholeFile(path); text.ok())
        found = valueIn(*text, section, key);
    return cutToBuffer(found ? std::string_view(*found) : defaultValue, bufferSize);
}

std::vector<std::pair<std::string, std::string>> readKeys(const std::string& path,
                                                          std::string_view section) {
    std::vector<std::pair<std::string, std::string>> keys;
    const Result<std::string> text = readWholeFile(path);
    if (!text.ok()) return keys;
    forEachLine(withoutSignature(*text), [&](const Line& line, std::string_view in) {
        if (line.kind != Line::Kind::Key || !sameName(in, section)) return false;
        for (const auto& [name, value] : keys)
            if (sameName(name, line.name)) return false;
        std::string value(line.value);
        std::replace(value.begin(), value.end(), '\0', ' ');
        keys.emplace_back(std::string(line.name), cutToBuffer(value));
        return false;
    });
    return keys;
}

std::int32_t readInteger(const std::string& path, std::string_view section, std::string_view key,
                         std::int32_t defaultValue) {
    return parseIntegerText(readString(path, section, key, "")).value_or(defaultValue);
}

Status writeString(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value) {
    if (!readableName(section, false) || !readableName(key, true))
        return systemErrorFromErrno(EINVAL, "write a key that could not be read back to " + path);
    Result<std::string> read = readWholeFile(path);
    // No file yet is the empty file the key goes into.
    if (!read.ok() && read.error().errnum != ENOENT) return read.error();
    const std::string text = read.ok() ? std::move(read).value() : std::string();
    std::string line(value);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return writeFileAtomically(path, withValue(text, section, key, line), kSettingsPolicy);
}

Status writeInteger(const std::string& path, std::string_view section, std::string_view key,
                    std::int32_t value) {
    return writeString(path, section, key, std::to_string(value));
}

}  // namespace thermo::ini
