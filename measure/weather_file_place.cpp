/*
 * Takes a snapshot of a path, its link target and its folder from stat calls, and compares two
 * snapshots field by field. A look that fails is recorded as its errno, so an absent file is a
 * comparable state too. Modification times take part, so a rewritten file counts as a change.
 */
#include "measure/weather_file_place.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

namespace thermo {

namespace {

// Blocks a file needs at least; fewer available makes a write fail sooner or
// later, and more becoming available is worth an early try.
constexpr fsblkcnt_t kFewBlocks = 16;

bool sameTime(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Must run straight after the stat call, before errno can change. On failure the other fields keep
// their defaults, so nothing left in the shared st from an earlier look gets in.
WeatherFilePlace::Entry entryOf(int rc, const struct stat& st) {
    WeatherFilePlace::Entry e;
    if (rc != 0) {
        e.error = errno;
        return e;
    }
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.mode = st.st_mode;
    e.uid = st.st_uid;
    e.changed = st.st_ctim;
    e.modified = st.st_mtim;
    return e;
}

// "a/b.txt" gives "a", "/b.txt" gives "/", and a bare "b.txt" gives ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool operator==(const WeatherFilePlace::Entry& a, const WeatherFilePlace::Entry& b) {
    return a.error == b.error && a.dev == b.dev && a.ino == b.ino && a.mode == b.mode &&
           a.uid == b.uid && sameTime(a.changed, b.changed) && sameTime(a.modified, b.modified);
}

bool operator==(const WeatherFilePlace& a, const WeatherFilePlace& b) {
    return a.path == b.path && a.file == b.file && a.target == b.target && a.folder == b.folder &&
           a.readOnly == b.readOnly && a.nearlyFull == b.nearlyFull;
}

WeatherFilePlace lookAtPlace(const std::string& path) {
    WeatherFilePlace place;
    place.path = path;
    struct stat st {};
    place.file = entryOf(::lstat(path.c_str(), &st), st);
    place.target = entryOf(::stat(path.c_str(), &st), st);
    const std::string folder = folderOf(path);
    place.folder = entryOf(::stat(folder.c_str(), &st), st);
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) == 0) {
        place.readOnly = (vfs.f_flag & ST_RDONLY) != 0;
        // Only crossing the threshold counts as a change: 15 to 16 blocks does, 500 to 400 does
        // not.
        place.nearlyFull = vfs.f_bavail < kFewBlocks;
    }
    return place;
}

}  // namespace thermo
