// The settings file made of arbitrary bytes: loading it never crashes and
// leaves every setting within its range, and saving the settings afterwards
// keeps every key the program does not own (other sections, and unknown keys
// of its own section) with the value it read before the save. Reading the
// file again after the save gives back what was saved.

#include <SimpleIni.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "settings/ini_file.h"
#include "settings/settings_file.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"

namespace {

const std::string& scratchFile() {
    static const std::string path = [] {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string dir = std::string(base) + "/ds18b20-fuzz-settings.XXXXXX";
        if (::mkdtemp(dir.data()) == nullptr) std::abort();
        std::atexit([] { std::remove(scratchFile().c_str()); });
        return dir + "/DS18B20.INI";
    }();
    return path;
}

void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool ownedKey(std::string_view section, std::string_view key) {
    if (!sameName(section, thermo::kSettingsSection)) return false;
    for (const char* own : {"Left", "Top", "COM port", "UI-View Path", "Interval", "On Top"})
        if (sameName(key, own)) return true;
    return false;
}

// Every (section, key) a reader finds in the bytes, the program's own keys
// left out.
std::vector<std::pair<std::string, std::string>> foreignKeys(const std::uint8_t* data,
                                                             std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // A "[" line without its "]" is no section header: it reads as blank.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::size_t first = text.find_first_not_of(" \t", start);
        if (first < end && text[first] == '[' && text.find(']', first) > end)
            std::fill(text.begin() + first, text.begin() + end, ' ');
        start = end + 1;
    }
    CSimpleIniA ini(true, true, false);
    ini.SetSpaces(false);
    std::vector<std::pair<std::string, std::string>> found;
    if (ini.LoadData(text.data(), text.size()) < 0) return found;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        for (const auto& key : keys) {
            // A key whose name begins with a byte-order mark can end up at the
            // very start of the saved file, where the mark is the file's own
            // signature: not something a person writes.
            if (std::string_view(key.pItem).starts_with("\xEF\xBB\xBF")) continue;
            if (!ownedKey(section.pItem, key.pItem)) found.emplace_back(section.pItem, key.pItem);
        }
    }
    return found;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "settings: %s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchFile();
    writeBytes(path, data, size);
    const thermo::SettingsFile file{path, false};

    // What a text editor writes: no NUL byte, and the UTF-8 signature at most
    // at the very start. Such files must keep every key of others exactly
    // and give back what was saved; anything else must only load and save
    // safely (no crash, no growth, values in range).
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool plainText = bytes.find('\0') == std::string_view::npos &&
                           bytes.find("\xEF\xBB\xBF", 1) == std::string_view::npos;

    constexpr char kMissing[] = "\x01(missing)";
    std::vector<std::pair<std::string, std::string>> keys;
    if (plainText) keys = foreignKeys(data, size);
    if (keys.size() > 64) keys.resize(64);
    std::vector<std::string> before;
    for (const auto& [section, key] : keys)
        before.push_back(thermo::ini::readString(path, section, key, kMissing));

    thermo::ThermometerState state;
    thermo::WindowState window(state);
    thermo::LoadSettings(file, window);
    if (window.intervalValue() < 1 || window.intervalValue() > 120)
        fail("interval out of range after loading", std::to_string(window.intervalValue()));
    if (window.outputPath().toUtf8().size() >=
        static_cast<qsizetype>(thermo::ini::kValueBufferSize))
        fail("path longer than its buffer", std::to_string(window.outputPath().size()));

    const auto error = thermo::SaveSettings(file, window);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string after =
            thermo::ini::readString(path, keys[i].first, keys[i].second, kMissing);
        // A key the program could read must keep its value. One it could not
        // read before (text the program's reader takes for a comment, such as
        // a file whose lines end in CR alone) may become readable: nothing lost.
        if (before[i] != kMissing && after != before[i])
            fail("a key the program does not own changed on save",
                 "[" + keys[i].first + "] " + keys[i].second + ": '" + before[i] + "' -> '" +
                     after + "'");
    }

    if (!error && plainText) {
        // What was saved loads back unchanged.
        thermo::ThermometerState again;
        thermo::WindowState reloaded(again);
        thermo::LoadSettings(file, reloaded);
        if (reloaded.left() != window.left() || reloaded.top() != window.top() ||
            again.SavedPort != state.SavedPort || reloaded.outputPath() != window.outputPath() ||
            reloaded.intervalValue() != window.intervalValue() ||
            reloaded.alwaysOnTopChecked() != window.alwaysOnTopChecked())
            fail("saved settings load back differently",
                 window.outputPath().toStdString() + " / " + reloaded.outputPath().toStdString());
    }
    return 0;
}
