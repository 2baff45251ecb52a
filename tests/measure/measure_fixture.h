#pragma once
// A measurement cycle over the in-process simulated adapter on a manual clock,
// with a wall clock that stands still, message boxes that are recorded, and
// a scratch directory for weather files.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "measure/measurement_cycle.h"
#include "measure/wall_clock.h"
#include "measure/weather_file.h"
#include "state/message_boxes.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"
#include "tests/link/sim_fixture.h"
#include "tests/support/files.h"
#include "tests/support/recording_boxes.h"

namespace thermo::testing {

// Answers with the queued times in order, then with `then` for ever.
class ScriptedWallClock final : public WallClock {
  public:
    std::deque<CivilTime> queue;
    CivilTime then{2005, 3, 9, 9, 5, 0};
    int reads = 0;

    CivilTime now() override {
        ++reads;
        if (queue.empty()) return then;
        CivilTime t = queue.front();
        queue.pop_front();
        return t;
    }
};

// The names in a directory, "." and ".." left out, sorted.
inline QStringList entriesOf(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct CycleBench : SimulatedLink {
    WindowState window{state};
    ScriptedWallClock wall;
    WeatherFile weatherFile{window, wall};
    RecordingBoxes boxes;
    MeasurementCycle cycle{window, state, link, weatherFile, boxes};
    QTemporaryDir dir;
    int ticks = 0;  // ticks run since the start of measuring

    CycleBench() { window.setIntervalValue(1); }

    std::string path(const char* name = "wx.txt") const {
        return QDir(dir.path()).filePath(QString::fromUtf8(name)).toStdString();
    }
    void writeTo(const std::string& file) { window.setOutputPath(QString::fromStdString(file)); }

    // What the Start item does: counters to zero, Timer1 on. Nothing drives
    // the timer here; the test ticks.
    void start() {
        window.MStart1Click();
        ticks = 0;
    }

    // One 200 ms tick.
    void tick() {
        ++ticks;
        clock.advance(200);
        cycle.Timer1Timer();
    }
    void run(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // Ticks until the phase has just returned to 0 after a reading step.
    void runCycle() {
        do tick();
        while (cycle.CyclePhase() != 0);
    }

    std::array<QString, 5> cells() const {
        return {window.cell(0), window.cell(1), window.cell(2), window.cell(3), window.cell(4)};
    }
};

inline void processQueuedEvents() { QCoreApplication::processEvents(); }

}  // namespace thermo::testing
