// Opening the history window over a year of logs: 525,600 minutes in twelve
// month files (about 40 MB), written first into a scratch folder. Times the
// window's first opening (reading the files its span needs, building the
// chart and painting it once) for the day and the week, and the resident
// memory it adds. The files were just written, so they are read from the
// page cache, as they are on a station that wrote them itself. Prints a
// table; asserts nothing.
//
//   bench_history [day|week]    (default both, the day first, in one process;
//                                alone, the memory includes Qt Charts' own)

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "history/csv_format.h"
#include "history/history_log.h"
#include "history/log_folder.h"
#include "history/log_reader.h"
#include "measure/measurement_cycle.h"
#include "measure/weather_file.h"
#include "state/message_boxes.h"
#include "state/window_state.h"
#include "tests/link/sim_fixture.h"
#include "ui/history_window.h"

namespace {

using namespace thermo;
using Clock = std::chrono::steady_clock;

// 2026-12-21 06:00 UTC: the year of logs ends here.
constexpr std::int64_t kEnd = 1797832800;
constexpr std::int64_t kMinutes = 525600;

class StillClock final : public WallClock {
  public:
    CivilTime now() override { return {2026, 12, 21, 6, 0, 0, 0}; }
};

class NoBoxes final : public MessageBoxes {
  public:
    void showError(const QString&, const QString&, const QString&) override {}
    void setWaitCursor(bool) override {}
};

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A day's swing and a little noise, each month file written in one go;
// `everyOther` leaves out every second minute (a sensor that keeps failing).
void writeYear(const std::string& folder, bool everyOther = false) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    LogFolder files(folder);
    std::ofstream out;
    YearMonth open{0, 0};
    for (std::int64_t i = 0; i < kMinutes; ++i) {
        if (everyOther && i % 2 == 1) continue;
        MinuteRow r;
        r.start = kEnd - (kMinutes - i) * 60;
        const double day = std::sin(static_cast<double>(r.start % 86400) / 86400.0 * 6.2832);
        const double season =
            std::sin(static_cast<double>(r.start % 31557600) / 31557600.0 * 6.2832);
        const double t =
            std::round((8.0 + 10.0 * season + 4.0 * day + noise(random)) * 16.0) / 16.0;
        r.mean = t;
        r.min = t - 0.0625;
        r.max = t + 0.0625;
        r.readings = 60;
        r.sensor = "0000015B1CA2H";
        r.port = "COM1";
        const YearMonth m = monthOf(r);
        if (m != open) {
            out.close();
            out.open(files.fileOf(m), std::ios::binary | std::ios::trunc);
            out << kCsvHeader << '\n';
            open = m;
        }
        out << formatRow(r) << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string folder = dir.filePath(QStringLiteral("log")).toStdString();
    QDir().mkpath(QString::fromStdString(folder));
    const auto written = Clock::now();
    writeYear(folder);
    std::printf("# History window over a year of logs (%lld minutes), offscreen\n",
                static_cast<long long>(kMinutes));
    std::printf("writing the year's files:          %8.0f ms\n", msSince(written));

    for (const auto& [name, from] :
         {std::pair{"24 hours", kEnd - 86400}, std::pair{"7 days", kEnd - 7 * 86400}}) {
        const auto start = Clock::now();
        const auto rows = readSpan(folder, from, kEnd);
        std::printf("reading %-8s (%6zu rows):     %8.1f ms\n", name, rows.size(), msSince(start));
    }

    // The window needs a log, the log a cycle: on the simulated adapter,
    // never ticked.
    testing::SimulatedLink sim;
    WindowState window{sim.state};
    StillClock wall;
    WeatherFile weather{window, wall};
    NoBoxes boxes;
    MeasurementCycle cycle{window, sim.state, sim.link, weather, boxes};

    const std::string only = argc > 1 ? argv[1] : "";
    for (const Span span : {Span::Day, Span::Week}) {
        if ((only == "day" && span != Span::Day) || (only == "week" && span != Span::Week))
            continue;
        LogSettings settings;
        settings.span = span;
        HistoryLog log(cycle, wall, window, settings, folder);
        const long before = residentKiB();
        const auto start = Clock::now();
        auto* w = new HistoryWindow(log, wall, window);
        w->open();
        const QPixmap painted = w->grab();
        const double ms = msSince(start);
        const long after = residentKiB();
        // A new minute while open: what the window costs the event loop
        // once a minute.
        MinuteRow next;
        next.start = kEnd;
        next.mean = next.min = next.max = 5.0;
        next.readings = 60;
        next.sensor = "0000015B1CA2H";
        next.port = "COM1";
        const auto followed = Clock::now();
        emit log.rowClosed(next);
        const QPixmap repainted = w->grab();
        const double followMs = msSince(followed);
        std::printf(
            "opening the window, %-8s        %8.1f ms, %+6.1f MB resident (%zu minutes shown)\n",
            span == Span::Day ? "24 hours" : "7 days", ms,
            static_cast<double>(after - before) / 1024.0, w->view().minutes);
        std::printf("  a new minute followed and painted: %8.1f ms\n", followMs);
        delete w;
    }

    // The worst case for the chart: a gap after every minute, so each minute
    // is a run of its own.
    if (only.empty()) {
        const std::string broken = dir.filePath(QStringLiteral("broken")).toStdString();
        QDir().mkpath(QString::fromStdString(broken));
        writeYear(broken, true);
        LogSettings settings;
        HistoryLog log(cycle, wall, window, settings, broken);
        const auto start = Clock::now();
        auto* w = new HistoryWindow(log, wall, window);
        w->open();
        const QPixmap painted = w->grab();
        std::printf("opening, 24 hours, a gap after each minute: %8.1f ms (%zu runs drawn)\n",
                    msSince(start), w->view().runs.size());
        delete w;
    }
    return 0;
}
