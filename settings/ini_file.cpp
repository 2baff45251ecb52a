#include "settings/ini_file.h"

#include <SimpleIni.h>

#include <algorithm>
#include <cerrno>

#include "settings/file_replace.h"
#include "state/integer_text.h"

namespace thermo::ini {

namespace {

constexpr std::string_view kUtf8Signature = "\xEF\xBB\xBF";

// A line that opens a section header but never closes it is neither a
// section, a key nor a comment. The parser would take it, and every line up to
// the next "]" or "=", as one section name, which each save writes back with
// one more line: blank it, as lines it cannot read are blanked.
void blankUnclosedSectionHeaders(std::string& text) {
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const auto first = text.find_first_not_of(" \t", lineStart);
        if (first < lineEnd && text[first] == '[' && text.find(']', first) > lineEnd)
            std::fill(text.begin() + static_cast<std::ptrdiff_t>(first),
                      text.begin() + static_cast<std::ptrdiff_t>(lineEnd), ' ');
        lineStart = lineEnd + 1;
    }
}

bool isBlankOrComment(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos || line[first] == ';' || line[first] == '#';
}

// The parsed file with what the parser would drop on a save kept aside: the
// UTF-8 signature, and the comment lines after the last entry (the parser
// keeps a comment only with the entry that follows it).
class Document {
  public:
    Document() : ini_(/*isUtf8=*/true, /*multiKey=*/true, /*multiLine=*/false) {
        ini_.SetSpaces(false);
    }

    bool parse(std::string text) {
        if (std::string_view(text).starts_with(kUtf8Signature)) {
            signature_ = true;
            text.erase(0, kUtf8Signature.size());
        }
        // The parser stops at a NUL byte; everything after it would vanish
        // with the next save.
        std::replace(text.begin(), text.end(), '\0', ' ');
        blankUnclosedSectionHeaders(text);
        splitTrailingComments(text);
        return ini_.LoadData(text.data(), text.size()) >= 0;
    }

    std::optional<std::string> value(std::string_view section, std::string_view key) const {
        const std::string s(section), k(key);
        const char* v = ini_.GetValue(s.c_str(), k.c_str(), nullptr);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    }

    bool setValue(std::string_view section, std::string_view key, std::string_view value) {
        const std::string s(section), k(key);
        std::string v(value);
        std::replace_if(
            v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
        return ini_.SetValue(s.c_str(), k.c_str(), v.c_str(), nullptr, /*forceReplace=*/true) >= 0;
    }

    std::optional<std::string> serialize() const {
        std::string body;
        if (ini_.Save(body, signature_) < 0) return std::nullopt;
        if (!leadingComments_.empty()) {
            // A file of nothing but comments: they stay in front.
            const std::size_t at = signature_ ? kUtf8Signature.size() : 0;
            std::string head = leadingComments_;
            if (!head.ends_with('\n')) head += '\n';
            body.insert(at, head);
        }
        // Text that merely begins with the signature's bytes (a key named so)
        // must not become the file's signature at the next read.
        if (!signature_ && std::string_view(body).starts_with(kUtf8Signature))
            body.insert(0, "\n");
        return body + trailingComments_;
    }

  private:
    void splitTrailingComments(std::string& text) {
        // Find the end of the last line that is neither blank nor a comment.
        std::size_t lineStart = 0;
        std::size_t endOfLastEntry = std::string::npos;
        while (lineStart < text.size()) {
            auto lineEnd = text.find('\n', lineStart);
            const bool last = lineEnd == std::string::npos;
            if (last) lineEnd = text.size();
            if (!isBlankOrComment(std::string_view(text).substr(lineStart, lineEnd - lineStart)))
                endOfLastEntry = last ? text.size() : lineEnd + 1;
            lineStart = lineEnd + 1;
        }
        if (endOfLastEntry == std::string::npos) {
            leadingComments_ = std::move(text);
            text.clear();
        } else {
            trailingComments_ = text.substr(endOfLastEntry);
            text.resize(endOfLastEntry);
        }
    }

    CSimpleIniA ini_;
    bool signature_ = false;
    std::string leadingComments_;
    std::string trailingComments_;
};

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

std::string readString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::size_t bufferSize) {
    std::string text;
    Document doc;
    std::optional<std::string> found;
    if (!readWholeFile(path, text) && doc.parse(std::move(text))) found = doc.value(section, key);
    return cutToBuffer(found ? std::string_view(*found) : defaultValue, bufferSize);
}

std::int32_t readInteger(const std::string& path, std::string_view section, std::string_view key,
                         std::int32_t defaultValue) {
    return parseIntegerText(readString(path, section, key, "")).value_or(defaultValue);
}

std::optional<SystemError> writeString(const std::string& path, std::string_view section,
                                       std::string_view key, std::string_view value) {
    std::string text;
    if (auto error = readWholeFile(path, text); error && error->errnum != ENOENT) return error;
    Document doc;
    if (!doc.parse(std::move(text)) || !doc.setValue(section, key, value))
        return systemErrorFromErrno(ENOMEM, "parse " + path);
    const auto contents = doc.serialize();
    if (!contents) return systemErrorFromErrno(ENOMEM, "format " + path);
    return replaceFileContents(path, *contents);
}

std::optional<SystemError> writeInteger(const std::string& path, std::string_view section,
                                        std::string_view key, std::int32_t value) {
    return writeString(path, section, key, std::to_string(value));
}

}  // namespace thermo::ini
