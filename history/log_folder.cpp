/*
 * Decides where the log's month files live and does the file work on them: append a row, list the
 * months, find the newest row, delete a month. The folder path is the only state an object holds,
 * so each call opens the folder or file afresh and reports what it finds then. The month list
 * feeds the search for the newest row, which relies on its oldest-first order. Writing and
 * removing return a status, while listing and searching answer a failure with an empty result.
 */
#include "history/log_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "state/fd_write.h"
#include "state/safe_path.h"
#include "state/unique_fd.h"

namespace thermo {

namespace {

constexpr char kProgramFolder[] = "ds18b20-thermometer";
// How much of a month file's end, and how many of the newest files, are
// looked at for the newest row.
constexpr off_t kTailBytes = 64 * 1024;
constexpr int kMonthsLookedAt = 3;

// An empty `dir` yields the bare name, and a `dir` ending in a slash gets no second one: "/" and
// "log" make "/log".
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + '/' + name;
}

}  // namespace

std::string defaultLogFolder(const std::string& home, const char* xdgDataHome) {
    std::string dataHome;
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/')
        dataHome = xdgDataHome;
    else
        dataHome = join(join(home, ".local"), "share");
    return join(join(dataHome, kProgramFolder), "log");
}

std::string defaultLogFolder() {
    const char* home = std::getenv("HOME");
    return defaultLogFolder(home != nullptr ? home : "", std::getenv("XDG_DATA_HOME"));
}

std::string serviceLogFolder(const char* stateDirectory, const std::string& fallback) {
    if (stateDirectory == nullptr || stateDirectory[0] != '/') return fallback;
    // "/var/lib/a:/var/lib/b" gives "/var/lib/a/log". Without a colon `find` returns npos and
    // `substr` keeps the whole string.
    const std::string first =
        std::string(stateDirectory).substr(0, std::string(stateDirectory).find(':'));
    return join(first, "log");
}

std::string serviceLogFolder() {
    return serviceLogFolder(std::getenv("STATE_DIRECTORY"), defaultLogFolder());
}

std::string LogFolder::fileOf(YearMonth month) const { return join(folder_, monthFileName(month)); }

Status LogFolder::append(const MinuteRow& row) const {
    const std::string path = fileOf(monthOf(row));
    // Read and write: the last byte tells whether the file ends in a torn
    // line. Links on the way and at the file are followed only by the
    // protected-links rule; a FIFO, a device or a folder in its place is
    // refused without being waited on.
    Result<UniqueFd> opened =
        openRegularFile(path, O_RDWR | O_APPEND | O_CREAT, 0644, WalkOptions{true});
    if (!opened.ok()) return opened.error();
    UniqueFd fd = std::move(opened).value();

    std::string text;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return systemErrorFromErrno(errno, "stat " + path);
    // Size, not whether this call made the file, decides on the header, so a file left empty by an
    // earlier failed append still gets one.
    if (st.st_size == 0) {
        text = kCsvHeader;
        text += '\n';
    } else {
        char last = '\n';
        if (::pread(fd.get(), &last, 1, st.st_size - 1) != 1) last = '\n';
        if (last != '\n') text += '\n';
    }
    text += formatRow(row);
    text += '\n';

    // Header or line break, row and final break are gathered in one string first, so they go out
    // in a single call.
    Status written = writeAll(fd.get(), text, path);
    // EINVAL means that the file system cannot sync this file, which is not counted as a failed
    // write.
    if (written.ok() && ::fdatasync(fd.get()) != 0 && errno != EINVAL)
        written = systemErrorFromErrno(errno, "flush " + path);
    // Closed by hand because a destructor could not report the error. An earlier failure is kept
    // in preference to this one.
    if (fd.close() != 0 && written.ok() && errno != EINTR)
        written = systemErrorFromErrno(errno, "close " + path);
    return written;
}

std::vector<YearMonth> LogFolder::months() const {
    std::vector<YearMonth> found;
    Result<UniqueFd> folder = openFolderSafely(AT_FDCWD, folder_, WalkOptions{}, folder_);
    if (!folder.ok()) return found;
    // A second descriptor, because `closedir` will close the one given to `fdopendir`, while
    // `folder` is still needed for the `fstatat` calls.
    UniqueFd listing(::openat(folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return found;
    DIR* dir = ::fdopendir(listing.get());
    if (dir == nullptr) return found;
    // Only after `fdopendir` has succeeded: on the early return above, `listing` still owns the
    // descriptor and closes it.
    listing.release();  // closedir closes it
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<YearMonth> month = monthOfFileName(entry->d_name);
        if (!month) continue;
        struct stat st {};
        if (::fstatat(folder->get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) found.push_back(*month);
    }
    ::closedir(dir);
    // `readdir` promises no order.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<std::int64_t> LogFolder::newestRow(const std::vector<YearMonth>& months) const {
    // The newest months' ends: a file's rows are in the order written, and a
    // month's last rows are near its end.
    int looked = 0;
    // `looked` also counts files that cannot be opened or hold no row, so at most three are tried.
    for (auto m = months.rbegin(); m != months.rend() && looked < kMonthsLookedAt; ++m, ++looked) {
        Result<UniqueFd> opened = openRegularFile(fileOf(*m), O_RDONLY);
        if (!opened.ok()) continue;
        struct stat st {};
        if (::fstat(opened->get(), &st) != 0) continue;
        // A file of 100 KiB is read from byte 36864 (102400 - 65536); one of 64 KiB or less from
        // its start.
        const off_t from = st.st_size > kTailBytes ? st.st_size - kTailBytes : 0;
        std::string tail(static_cast<std::size_t>(st.st_size - from), '\0');
        const ssize_t n = ::pread(opened->get(), tail.data(), tail.size(), from);
        if (n <= 0) continue;
        tail.resize(static_cast<std::size_t>(n));
        std::optional<std::int64_t> newest;
        std::size_t pos = 0;
        while (pos < tail.size()) {
            const std::size_t end = tail.find('\n', pos);
            if (end == std::string::npos) break;
            // The greatest start wins, not the last line, since a clock set back can put earlier
            // minutes after later ones.
            if (const std::optional<MinuteRow> row =
                    parseRow(std::string_view(tail).substr(pos, end - pos));
                row && (!newest || row->start > *newest))
                newest = row->start;
            pos = end + 1;
        }
        // A month holding only its header falls through to the month before it.
        if (newest) return newest;
    }
    return std::nullopt;
}

Status LogFolder::removeMonth(YearMonth month) const {
    Result<UniqueFd> folder = openFolderSafely(AT_FDCWD, folder_, WalkOptions{}, folder_);
    if (!folder.ok()) return folder.error();
    const std::string name = monthFileName(month);
    struct stat st {};
    // A link is examined itself, not its target, so it fails the regular-file test below. A
    // missing month is an error here, not a success.
    if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return systemErrorFromErrno(errno, "remove " + fileOf(month));
    if (!S_ISREG(st.st_mode))
        return systemErrorFromErrno(EINVAL, "remove (not a regular file) " + fileOf(month));
    if (::unlinkat(folder->get(), name.c_str(), 0) != 0)
        return systemErrorFromErrno(errno, "remove " + fileOf(month));
    return success();
}

}  // namespace thermo
