/*
 * Turns start at login on and off by writing or deleting one desktop entry file, and tells whether
 * it is on by looking for that file. Writing, deleting and looking all find it through
 * autostartPath, so the same folder and settings file path must be given to reach the same entry
 * again. For writing, both paths first pass through execArgument, and a refusal there ends the
 * call before the disk is touched.
 */
#include "ui/autostart_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <cerrno>
#include <cstdlib>

#include "state/atomic_file.h"

namespace thermo {

namespace {

// An unset variable (null), an empty one and a relative path all fail here; the null test has to
// come before the first character is read.
bool absolute(const char* path) { return path && path[0] == '/'; }

}  // namespace

std::string defaultAutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (absolute(config)) return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    if (absolute(home)) return std::string(home) + "/.config/autostart";
    return {};
}

std::string autostartFileName(const std::string& settingsFile) {
    // The path is hashed as it is spelled, so two spellings of one file get two entries. Eight hex
    // digits are the first 32 bits of the digest.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(settingsFile),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(8);
    return "ds18b20-thermometer-" + hash.toStdString() + ".desktop";
}

std::string autostartPath(const AutostartEntry& entry) {
    return entry.folder + "/" + autostartFileName(entry.settingsFile);
}

std::optional<std::string> execArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        const auto u = static_cast<unsigned char>(c);
        // Compared as unsigned: where char is signed, the bytes of a UTF-8 letter such as é are
        // negative and would be refused as control characters.
        if (u < 0x20 || u == 0x7F) return std::nullopt;
        // Inside the quotes: the four characters that keep a meaning there.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A field code's mark, written twice to stand for itself.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Then the value's own escapes, as for every string of the file.
    std::string escaped;
    // Must run after the quoting, since it doubles the backslashes added there too: a $ becomes \$
    // above and \\$ here, and a single backslash ends as four.
    for (const char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

Result<std::string> autostartEntryText(const AutostartEntry& entry) {
    const std::optional<std::string> program = execArgument(entry.program);
    const std::optional<std::string> settings = execArgument(entry.settingsFile);
    if (!program || !settings)
        return systemErrorFromErrno(EINVAL,
                                    "write the start at login entry for " + entry.settingsFile);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=DS18B20 Thermometer\n"
           "Comment=Reads a DS18B20 sensor on a serial port and writes the UI-View weather file\n"
           "Icon=ds18b20-thermometer\n"
           "Exec=" +
           *program + " --settings " + *settings +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool autostartEnabled(const AutostartEntry& entry) {
    if (entry.empty()) return false;
    struct stat st {};
    return ::stat(autostartPath(entry).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status setAutostartEnabled(const AutostartEntry& entry, bool enabled) {
    if (entry.empty()) return systemErrorFromErrno(ENOENT, "find the autostart folder");
    const std::string path = autostartPath(entry);
    if (!enabled) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return systemErrorFromErrno(errno, "remove " + path);
        return success();
    }
    // Built before the folder is made, so a path that cannot be written into the entry leaves no
    // empty folder behind.
    Result<std::string> text = autostartEntryText(entry);
    if (!text.ok()) return text.error();
    if (!QDir().mkpath(QString::fromStdString(entry.folder)))
        return systemErrorFromErrno(errno != 0 ? errno : EACCES, "make " + entry.folder);
    AtomicWritePolicy policy;
    return writeFileAtomically(path, *text, policy);
}

}  // namespace thermo
