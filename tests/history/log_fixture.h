#pragma once
// The history log over the in-process simulated sensor on the manual clock:
// the wall clock moves with the tick clock (200 ms a tick), in a time zone of
// the test's choosing, and the log looks at it once a simulated second as its
// own timer would.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "history/history_log.h"
#include "history/log_settings.h"
#include "link/one_wire_link.h"
#include "measure/measurement_cycle.h"
#include "measure/wall_clock.h"
#include "measure/weather_file.h"
#include "ports/device_fields.h"
#include "sim/adapter_bus.h"
#include "sim/simulated_port.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"
#include "tests/link/sim_fixture.h"
#include "tests/support/files.h"
#include "tests/support/recording_boxes.h"

namespace thermo::testing {

class SteppingWallClock final : public WallClock {
  public:
    std::int64_t utcMs = 0;
    // Seconds east of UTC at a UTC second: a fixed zone unless replaced.
    std::function<int(std::int64_t)> offsetAt = [](std::int64_t) { return 0; };

    CivilTime now() override {
        using namespace std::chrono;
        const std::int64_t utc = utcMs / 1000;
        const int offset = offsetAt(utc);
        const sys_seconds t{seconds{utc + offset}};
        const sys_days day = floor<days>(t);
        const year_month_day ymd{day};
        const hh_mm_ss hms{t - day};
        return {static_cast<int>(ymd.year()),
                static_cast<int>(static_cast<unsigned>(ymd.month())),
                static_cast<int>(static_cast<unsigned>(ymd.day())),
                static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()),
                offset};
    }
};

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct LogBench : SimulatedLink {
    WindowState window{state};
    SteppingWallClock wall;
    WeatherFile weatherFile{window, wall};
    RecordingBoxes boxes;
    MeasurementCycle cycle{window, state, link, weatherFile, boxes, &wall};
    QTemporaryDir dir;
    LogSettings settings;
    std::vector<std::string> reports;
    std::vector<MinuteRow> announced;
    int readings = 0;
    // Last: its shut-down still reports and announces.
    std::unique_ptr<HistoryLog> log;

    // Starts at `utcSeconds`; the first reading comes one second later.
    explicit LogBench(std::int64_t utcSeconds) {
        wall.utcMs = utcSeconds * 1000;
        state.CurrentPort = 1;
        window.setIntervalValue(1);
        window.setOutputPath(QString::fromStdString(path("wx.txt")));
        QObject::connect(&cycle, &MeasurementCycle::readingAccepted,
                         [this](const ShownReading&) { ++readings; });
    }

    std::string path(const std::string& name) const {
        return QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    }
    std::string folder() const { return path("log"); }

    // The log made and started, the sensor identified: measuring is on.
    void begin() {
        log = std::make_unique<HistoryLog>(cycle, wall, window, settings, folder());
        log->setReport([this](const std::string& line) { reports.push_back(line); });
        QObject::connect(log.get(), &HistoryLog::rowClosed,
                         [this](const MinuteRow& row) { announced.push_back(row); });
        log->start();
        ASSERT_TRUE(identifyIntoWindow(link, window));
        ASSERT_TRUE(window.timer1Enabled());
    }

    void tick() {
        clock.advance(200);
        wall.utcMs += 200;
        if (window.timer1Enabled()) cycle.Timer1Timer();
        if (wall.utcMs % 1000 == 0) log->poll();
    }
    void runSeconds(int seconds) {
        for (int i = 0; i < seconds * 5; ++i) tick();
    }

    std::string file(const std::string& month) const {
        return readFile(folder() + "/" + month + ".csv");
    }
};

}  // namespace thermo::testing
