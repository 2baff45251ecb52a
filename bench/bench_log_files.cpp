// Reading a day of the log back over what a log folder may hold in place of
// the month file: a month of real rows (44,640 minutes, about 3 MB), a valid
// 100 MB file, a link to /dev/zero and a FIFO. For each, in one process, the
// time readSpanOf takes and the peak resident memory it adds, beside the
// real month's as the ratio. Asserts nothing.
//
//   bench_log_files

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "history/csv_format.h"
#include "history/log_reader.h"

namespace {

using namespace thermo;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kMonthStart = 1777593600;  // 2026-05-01 00:00 UTC
constexpr std::int64_t kMonthEnd = 1780272000;    // 2026-06-01 00:00 UTC
constexpr char kMonth[] = "2026-05.csv";

long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// Sets the peak back to the present, so each case's peak is its own.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string rowText(std::int64_t start) {
    MinuteRow r;
    r.start = start;
    r.mean = r.min = r.max = 12.5;
    r.readings = 60;
    r.sensor = "0000015B1CA2H";
    r.port = "COM1";
    return formatRow(r) + "\n";
}

void writeMonth(const std::string& file, std::size_t atLeastBytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << kCsvHeader << '\n';
    std::size_t written = 0;
    do {
        for (std::int64_t t = kMonthStart; t < kMonthEnd; t += 60) {
            const std::string row = rowText(t);
            out << row;
            written += row.size();
        }
    } while (written < atLeastBytes);
}

}  // namespace

int main() {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> make;
    };
    const Case cases[] = {
        {"a month of rows", [](const std::string& f) { writeMonth(f, 0); }},
        {"a valid 100 MB file", [](const std::string& f) { writeMonth(f, 100u << 20); }},
        {"a link to /dev/zero", [](const std::string& f) { ::symlink("/dev/zero", f.c_str()); }},
        {"a FIFO", [](const std::string& f) { ::mkfifo(f.c_str(), 0644); }},
    };
    std::printf("# Reading the last day of May 2026 back, by what the month file is\n");
    std::printf("%-22s %10s %8s %14s %8s %6s\n", "month file", "ms", "x month", "peak +MB",
                "x month", "rows");
    double baseMs = 0, baseMb = 0;
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = dir.filePath(QStringLiteral("log%1").arg(n++)).toStdString();
        QDir().mkpath(QString::fromStdString(folder));
        c.make(folder + "/" + kMonth);
        resetPeak();
        const long before = statusKiB("VmRSS:");
        const auto start = Clock::now();
        const SpanRead read = readSpanOf(folder, kMonthEnd - 86400, kMonthEnd);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double mb = static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0;
        if (baseMs == 0) {
            baseMs = ms;
            baseMb = mb > 0.01 ? mb : 0.01;
        }
        std::printf("%-22s %10.1f %8.1f %14.1f %8.1f %6zu\n", c.name, ms, ms / baseMs, mb,
                    mb / baseMb, read.rows.size());
    }
    return 0;
}
