#pragma once
// What a save of the program's own keys may change in a settings file: the
// line of each written key in [General] (at most one per key), a line added
// for a key that was missing, and at the end a blank line and a "[General]"
// header; a last line that had no line end may get one. Everything else must
// be byte for byte as it was. Written without the program's own parser, so
// that it checks the writer rather than restating it.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thermo::testing {

struct RawLine {
    std::string text;
    std::string end;  // "\r\n", "\n", "\r" or "" for a last line without one
};

inline std::vector<RawLine> rawLines(std::string_view file) {
    std::vector<RawLine> lines;
    std::size_t at = 0;
    while (at < 6 && file.substr(at).starts_with("\xEF\xBB\xBF")) at += 3;
    while (at < file.size()) {
        const std::size_t end = std::min(file.find_first_of("\r\n", at), file.size());
        RawLine line{std::string(file.substr(at, end - at)), ""};
        at = end;
        if (at < file.size()) {
            const std::size_t n =
                (file[at] == '\r' && at + 1 < file.size() && file[at + 1] == '\n') ? 2 : 1;
            line.end = std::string(file.substr(at, n));
            at += n;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

inline std::string foldedName(std::string_view text) {
    std::string name;
    for (char c : text) {
        if (c == '\0' || c == '\t') c = ' ';
        name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

inline std::string_view afterBlanks(std::string_view text) {
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\0'))
        text.remove_prefix(1);
    return text;
}

// The section a header line opens, if it is one.
inline std::optional<std::string> headerName(std::string_view text) {
    text = afterBlanks(text);
    if (!text.starts_with('[')) return std::nullopt;
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return foldedName(text.substr(1, close - 1));
}

// The program's own key a line sets, if it is one (whatever section it is in).
inline std::optional<std::string> ownKeyName(std::string_view text) {
    text = afterBlanks(text);
    if (text.empty() || text[0] == ';' || text[0] == '#' || text[0] == '[') return std::nullopt;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    const std::string name = foldedName(text.substr(0, equals));
    for (const char* own : {"left", "top", "com port", "ui-view path", "interval", "on top"})
        if (name == own) return name;
    return std::nullopt;
}

// Nothing when `after` is `before` changed only as a save may change it;
// otherwise where it differs.
inline std::optional<std::string> unexplainedChange(std::string_view before,
                                                    std::string_view after) {
    const auto signature = [](std::string_view text) {
        return text.substr(0, text.starts_with("\xEF\xBB\xBF\xEF\xBB\xBF") ? 6
                              : text.starts_with("\xEF\xBB\xBF")           ? 3
                                                                           : 0);
    };
    if (signature(before) != signature(after)) return std::string("the UTF-8 signature changed");
    const std::vector<RawLine> old = rawLines(before), now = rawLines(after);
    std::map<std::string, int> changed;
    std::string section;  // as the new file has it
    std::size_t i = 0, j = 0;
    while (j < now.size()) {
        const RawLine& line = now[j];
        if (auto name = headerName(line.text)) section = *name;
        const bool sameText = i < old.size() && old[i].text == line.text;
        const bool sameEnd = i < old.size() && (old[i].end == line.end ||
                                                (i + 1 == old.size() && old[i].end.empty()));
        if (sameText && sameEnd) {
            ++i, ++j;
            continue;
        }
        const auto key = section == "general" ? ownKeyName(line.text) : std::nullopt;
        if (key && ++changed[*key] == 1) {
            // The key's own line rewritten, or a line added for it.
            if (i < old.size() && ownKeyName(old[i].text) == key && sameEnd) ++i;
            ++j;
            continue;
        }
        const bool appended = i == old.size() && (foldedName(line.text).empty() ||
                                                  headerName(line.text) == std::string("general"));
        if (appended) {
            ++j;
            continue;
        }
        return "line " + std::to_string(j + 1) + " of the saved file: '" + line.text + "'" +
               (i < old.size() ? " where the old file has '" + old[i].text + "'" : "");
    }
    if (i != old.size())
        return "line " + std::to_string(i + 1) + " of the old file is gone: '" + old[i].text + "'";
    return std::nullopt;
}

}  // namespace thermo::testing
