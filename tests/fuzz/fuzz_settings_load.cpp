// The settings file made of arbitrary bytes: loading it never crashes and
// leaves every setting within its range; the reader finds for every key what
// the reference reader (SimpleIni after its repairs) finds;
// and a save of the six settings changes exactly their lines: the saved file
// equals the old one with only the written keys' lines changed or added
// (tests/settings/save_diff.h), loads back as saved, and a second save
// changes nothing.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/ini_file.h"
#include "settings/settings_file.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"
#include "tests/settings/reference_reader.h"
#include "tests/settings/save_diff.h"

namespace {

// Feeds arbitrary bytes to the settings code as a file and aborts on the first broken promise.
// Each input is written to one scratch path, which the program's reader and the loading and saving
// functions then open by name, while the reference reader parses the same bytes from memory. The
// order matters: reads and range checks come before the first save, because that save replaces the
// input on disk. After it, the file is compared with the untouched copy in memory, loaded into
// fresh objects and saved once more.
const std::string& scratchFile() {
    static const std::string path = [] {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string dir = std::string(base) + "/ds18b20-fuzz-settings.XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer; the
        // unique directory keeps fuzzers running side by side from overwriting each other's file.
        if (::mkdtemp(dir.data()) == nullptr) std::abort();
        std::atexit([] { std::remove(scratchFile().c_str()); });
        return dir + "/DS18B20.INI";
    }();
    return path;
}

// Truncation matters because the path is reused: without it, a short input would keep the tail of
// a longer one before it.
void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Aborting is what makes the fuzzer count the input as a crash and keep it.
[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "settings: %s: %s\n", what, detail.c_str());
    std::abort();
}

struct Loaded {
    int left, top, port, interval;
    QString path;
    bool onTop;
    bool operator==(const Loaded&) const = default;
};

// Starts from a new state and window, so a setting the file failed to keep cannot be hidden by a
// value still held in memory. The port comes from the state, the other five from the window.
Loaded load(const thermo::SettingsFile& file) {
    thermo::ThermometerState state;
    thermo::WindowState window(state);
    thermo::LoadSettings(file, window);
    return {window.left(),          window.top(),        state.SavedPort,
            window.intervalValue(), window.outputPath(), window.alwaysOnTopChecked()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchFile();
    const std::string before(reinterpret_cast<const char*>(data), size);
    writeBytes(path, before);
    const thermo::SettingsFile file{path, false};

    // Stands for "no such key" on both sides, so a key that is absent and a key with an empty
    // value do not compare equal.
    constexpr char kMissing[] = "\x01(missing)";
    const thermo::testing::ReferenceReader reference(before);
    if (!reference.loaded()) fail("the old reader refused the file", "");
    auto keys = reference.keys();
    // Bounds the work for an input full of keys. The program's own six are appended after the cut,
    // so they are compared however many others there are.
    if (keys.size() > 64) keys.resize(64);
    for (const char* own : {"Left", "Top", "COM port", "UI-View Path", "Interval", "On Top"})
        keys.emplace_back(thermo::kSettingsSection, own);
    for (const auto& [section, key] : keys) {
        const std::string got = thermo::ini::readString(path, section, key, kMissing, 1 << 30);
        const std::string want = reference.value(section, key).value_or(kMissing);
        if (got != want)
            fail("read differently from the old reader",
                 "[" + section + "] " + key + ": '" + got + "', not '" + want + "'");
    }

    thermo::ThermometerState state;
    thermo::WindowState window(state);
    thermo::LoadSettings(file, window);
    // Both ends are allowed: 1 and 120 pass, 0 and 121 fail.
    if (window.intervalValue() < 1 || window.intervalValue() > 120)
        fail("interval out of range after loading", std::to_string(window.intervalValue()));
    // Counted in UTF-8 bytes, not in QString's UTF-16 units: an é is one unit but two bytes. The
    // size must stay below the buffer's, not equal it.
    if (window.outputPath().toUtf8().size() >=
        static_cast<qsizetype>(thermo::ini::kValueBufferSize))
        fail("path longer than its buffer", std::to_string(window.outputPath().size()));

    // The user moves the window and exits.
    window.setLeft(window.left() + 1);
    if (const auto first = thermo::SaveSettings(file, window); !first.ok())
        fail("the save failed", first.error().reason.describe());
    const std::string after = readBytes(path);
    if (const auto change = thermo::testing::unexplainedChange(before, after))
        fail("the save changed what it does not own", *change);

    // Taken from memory after the move, so it holds what the save was meant to write, not what
    // reached the file.
    const Loaded saved{window.left(),          window.top(),        state.SavedPort,
                       window.intervalValue(), window.outputPath(), window.alwaysOnTopChecked()};
    if (const Loaded again = load(file); !(again == saved))
        fail("saved settings load back differently",
             "path '" + saved.path.toStdString() + "' -> '" + again.path.toStdString() +
                 "', left " + std::to_string(saved.left) + " -> " + std::to_string(again.left) +
                 ", top " + std::to_string(saved.top) + " -> " + std::to_string(again.top) +
                 ", port " + std::to_string(saved.port) + " -> " + std::to_string(again.port) +
                 ", interval " + std::to_string(saved.interval) + " -> " +
                 std::to_string(again.interval) + ", on top " + std::to_string(saved.onTop) +
                 " -> " + std::to_string(again.onTop));
    // The save runs before the file is read again, as || evaluates from left to right, so the
    // comparison sees the second save's result.
    if (!thermo::SaveSettings(file, window).ok() || readBytes(path) != after)
        fail("a second save changed the file", "");
    return 0;
}
