/*
 * Hands one shown reading from the running station to another process through a small text file.
 * Writer and reader each derive the file's name from the settings path, so they meet only when
 * both spell that path alike. The writer picks one folder, replaces the file and then corrects its
 * mode; the reader goes through the candidate folders, checks folder and file, reads and parses.
 * What the writer leaves behind has to pass the reader's checks, so the two sides must be changed
 * together.
 */
#include "publish/latest_reading_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "publish/sensor_names.h"
#include "publish/utc_time.h"
#include "state/atomic_file.h"
#include "state/unique_fd.h"

namespace thermo {

namespace {

constexpr char kFolderName[] = "ds18b20-thermometer";
constexpr char kServiceFolder[] = "/run/ds18b20-thermometer";
constexpr char kMagic[] = "ds18b20-latest";
constexpr off_t kMaxSize = 4096;

std::string hashText(const std::string& text) {
    // FNV-1a, 64 bits: a name, not a secret.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Bytes are taken as unsigned: a negative char would be sign-extended into the upper bits and
    // give a non-ASCII path another name.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

std::string fileName(const std::string& settingsPath) {
    return "/latest-" + hashText(settingsPath);
}

std::optional<std::string> environmentFolder(const char* name) {
    const char* value = std::getenv(name);
    // An empty or relative value counts as unset, so the paths built from the result are absolute
    // and folderOf() finds a slash in them.
    if (!value || value[0] != '/') return std::nullopt;
    std::string folder(value);
    // systemd lists several folders with ":" when a unit names several.
    if (const auto colon = folder.find(':'); colon != std::string::npos) folder.resize(colon);
    return folder;
}

std::optional<std::string> writerFolder() {
    if (auto service = environmentFolder("RUNTIME_DIRECTORY")) return service;
    // The user's runtime folder is shared with other programs, hence the subfolder; the service's
    // own folder is used as it is.
    if (auto runtime = environmentFolder("XDG_RUNTIME_DIR")) return *runtime + "/" + kFolderName;
    return std::nullopt;
}

bool trustedOwner(uid_t owner) {
    if (owner == ::getuid() || owner == 0) return true;
    // Where this account does not exist the lookup gives null, and only the reader's own user and
    // root pass.
    const passwd* service = ::getpwnam(kServiceUser);
    return service && service->pw_uid == owner;
}

SystemError refused(const std::string& path, const char* why) {
    SystemError error = systemErrorFromErrno(EPERM, std::string("trust ") + path + ": " + why);
    return error;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // For a file directly under the root the part before the slash is empty, so "/" is returned
    // instead.
    return slash == 0 ? "/" : path.substr(0, slash);
}

Result<std::string> readTrusted(const std::string& path) {
    struct stat folder {};
    // lstat() looks at the folder's own entry, so a link is seen as a link and refused below, not
    // followed to its target.
    if (::lstat(folderOf(path).c_str(), &folder) != 0)
        return systemErrorFromErrno(errno, "stat " + folderOf(path));
    if (!S_ISDIR(folder.st_mode)) return refused(path, "its folder is a link or no folder");
    if (folder.st_mode & (S_IWGRP | S_IWOTH))
        return refused(path, "its folder may be written by other users");
    if (!trustedOwner(folder.st_uid)) return refused(path, "its folder belongs to another user");
    // O_NOFOLLOW makes the open fail when the file itself is a link; O_NONBLOCK keeps it from
    // hanging on a FIFO that has no writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return systemErrorFromErrno(errno, "open " + path);
    struct stat file {};
    // Asked of the open descriptor, not of the path: the checks below then concern the very file
    // that is read, even if the writer replaces it meanwhile.
    if (::fstat(fd.get(), &file) != 0) return systemErrorFromErrno(errno, "stat " + path);
    if (!S_ISREG(file.st_mode)) return refused(path, "not a regular file");
    if (file.st_mode & (S_IWGRP | S_IWOTH))
        return refused(path, "it may be written by other users");
    // The folder's owner was checked above, so requiring the same owner here covers the file too.
    if (file.st_uid != folder.st_uid) return refused(path, "it belongs to another user");
    if (file.st_size > kMaxSize) return refused(path, "too large");
    std::string text(static_cast<std::size_t>(file.st_size), '\0');
    const ssize_t n = ::read(fd.get(), text.data(), text.size());
    if (n < 0) return systemErrorFromErrno(errno, "read " + path);
    // A read that returned fewer bytes than the size promised must not leave zero bytes at the end
    // of the text.
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Takes exactly 16 upper-case hex digits, two for each byte: "28" gives 2 * 16 + 8 = 40, which is
// 0x28. On false, rom may already be partly filled, so the caller must discard it.
bool parseRom(const std::string& hex, RomCode& rom) {
    if (hex.size() != 16) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        unsigned value = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const char c = hex[i * 2 + k];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            value = value * 16 + digit;
        }
        rom[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

}  // namespace

std::optional<std::string> latestReadingPathForWriting(const std::string& settingsPath) {
    const auto folder = writerFolder();
    if (!folder) return std::nullopt;
    return *folder + fileName(settingsPath);
}

std::vector<std::string> latestReadingCandidates(const std::string& settingsPath) {
    std::vector<std::string> paths;
    if (auto service = environmentFolder("RUNTIME_DIRECTORY")) paths.push_back(*service);
    if (auto runtime = environmentFolder("XDG_RUNTIME_DIR"))
        paths.push_back(*runtime + "/" + kFolderName);
    paths.emplace_back(kServiceFolder);
    for (std::string& path : paths) path += fileName(settingsPath);
    return paths;
}

std::string latestReadingText(const ShownReading& reading) {
    char line[128];
    // The field order and the version 1 are matched by parseLatestReading(); a changed format
    // needs both functions changed.
    std::snprintf(line, sizeof line, "%s 1 %lld %d %s %d\n", kMagic,
                  static_cast<long long>(epochSecondsOf(reading.time)), reading.rawSixteenths,
                  romCodeText(reading.sensor).c_str(), static_cast<int>(reading.port));
    return line;
}

std::optional<LatestReading> parseLatestReading(const std::string& text) {
    std::istringstream in(text);
    std::string magic, rom, rest;
    int version = 0, raw = 0, port = 0;
    long long seconds = 0;
    // raw is read as an int so that 32768 can be refused below; narrowed at once, it would turn
    // into -32768.
    if (!(in >> magic >> version >> seconds >> raw >> rom >> port)) return std::nullopt;
    // The line end is skipped as white space, but one more word after the port makes the whole
    // text invalid.
    if (in >> rest) return std::nullopt;
    if (magic != kMagic || version != 1 || raw < -32768 || raw > 32767) return std::nullopt;
    LatestReading latest;
    if (!parseRom(rom, latest.reading.sensor)) return std::nullopt;
    latest.utcSeconds = seconds;
    latest.reading.rawSixteenths = static_cast<std::int16_t>(raw);
    latest.reading.time = utcTimeOf(seconds);
    latest.reading.port = port;
    return latest;
}

Status writeLatestReading(const std::string& path, const ShownReading& reading) {
    const std::string folder = folderOf(path);
    // Makes the last folder level only: a missing parent is an error, while a folder that already
    // exists is kept with the mode it has.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return systemErrorFromErrno(errno, "make folder " + folder);
    if (Status written = writeFileAtomically(path, latestReadingText(reading), {}); !written.ok())
        return written;
    // Readers refuse a file others may write, whatever this user's umask.
    struct stat st {};
    // A mode of 0664 would be refused by readers, and 0600 would shut out other users; both become
    // 0644.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != 0644 &&
        ::chmod(path.c_str(), 0644) != 0)
        return systemErrorFromErrno(errno, "chmod " + path);
    return success();
}

Result<LatestReading> readTrustedLatestReading(const std::vector<std::string>& candidates) {
    SystemError last = systemErrorFromErrno(ENOENT, "find the latest reading");
    for (const std::string& path : candidates) {
        Result<std::string> text = readTrusted(path);
        if (!text.ok()) {
            // A missing file does not replace an earlier refusal, so ENOENT comes back only when
            // no candidate gave another error. Either way the search goes on with the next folder.
            if (text.error().errnum != ENOENT) last = text.error();
            continue;
        }
        if (auto latest = parseLatestReading(text.value())) return *latest;
        last = refused(path, "not a reading");
    }
    return last;
}

bool isFresh(const LatestReading& latest, std::int64_t nowUtcSeconds, std::int64_t maxAgeSeconds) {
    const std::int64_t age = nowUtcSeconds - latest.utcSeconds;
    // With a maximum age of 600, ages from -60 to 600 are fresh; -61 and 601 are not.
    return age <= maxAgeSeconds && age >= -60;
}

}  // namespace thermo
