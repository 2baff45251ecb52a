#pragma once
// How settings files were read before the program had its own reader:
// SimpleIni (case-insensitive, duplicate keys kept, the first one read) after
// three repairs: the UTF-8 signature taken off (two of them), a NUL read as a
// blank, and a "[" line without its "]" blanked. The program's reader must find the same
// value for every key this one finds, and nothing where it finds nothing.

#include <SimpleIni.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace thermo::testing {

class ReferenceReader {
  public:
    explicit ReferenceReader(std::string text) : ini_(true, true, false) {
        ini_.SetSpaces(false);
        // SimpleIni takes off a second signature itself, after the repairs,
        // which then missed a "[" line without its "]" right behind it: the
        // old reader made a section name of the following lines. That fault
        // is not kept; both signatures go first.
        for (int i = 0; i < 2 && text.starts_with("\xEF\xBB\xBF"); ++i) text.erase(0, 3);
        // A third one is text, which SimpleIni must not take off: a blank
        // line in front changes nothing else.
        if (text.starts_with("\xEF\xBB\xBF")) text.insert(0, "\n");
        std::replace(text.begin(), text.end(), '\0', ' ');
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::size_t first = text.find_first_not_of(" \t", start);
            if (first < end && text[first] == '[' && text.find(']', first) > end)
                std::fill(text.begin() + static_cast<std::ptrdiff_t>(first),
                          text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
            start = end + 1;
        }
        loaded_ = ini_.LoadData(text.data(), text.size()) >= 0;
    }

    bool loaded() const { return loaded_; }

    std::optional<std::string> value(const std::string& section, const std::string& key) const {
        const char* v = ini_.GetValue(section.c_str(), key.c_str(), nullptr);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    }

    // Every (section, key) it finds, each once.
    std::vector<std::pair<std::string, std::string>> keys() const {
        std::vector<std::pair<std::string, std::string>> found;
        CSimpleIniA::TNamesDepend sections;
        ini_.GetAllSections(sections);
        for (const auto& section : sections) {
            CSimpleIniA::TNamesDepend names;
            ini_.GetAllKeys(section.pItem, names);
            for (const auto& key : names) found.emplace_back(section.pItem, key.pItem);
        }
        return found;
    }

  private:
    CSimpleIniA ini_;
    bool loaded_ = false;
};

}  // namespace thermo::testing
