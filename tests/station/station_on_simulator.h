#pragma once
// A Station over the in-process simulated adapter and bus (one sensor to
// begin with), on a manual clock: its settings file and temperature log in
// a folder of its own, its log lines kept for the test to read.

#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ports/com_change_bus.h"
#include "state/event_log.h"
#include "station/station.h"
#include "tests/history/log_fixture.h"
#include "tests/support/files.h"
#include "tests/support/recording_boxes.h"

namespace thermo::testing {

struct StationOnSimulator {
    QTemporaryDir dir;
    std::string settings = dir.filePath(QStringLiteral("DS18B20.INI")).toStdString();
    ManualTickClock clock{1000};
    AdapterBus bus{[this] { return clock.GetTickCount(); }};
    SimulatedPort port{bus, clock};
    SteppingWallClock wall;
    RecordingBoxes boxes;
    ComChangeBus notices{ComChangeBus::Transport::LocalOnly};
    std::vector<std::string> lines;
    EventLog log{[this](const std::string& line) { lines.push_back(line); },
                 [this] { return static_cast<std::int64_t>(clock.GetTickCount()); }};
    std::unique_ptr<Station> station;

    // The settings file holds `settingsText`; the station is made, not started.
    explicit StationOnSimulator(const std::string& settingsText) {
        wall.utcMs = 1778047199000;
        writeFile(settings, settingsText);
        StationOptions options;
        options.settings.path = settings;
        options.programDir = dir.path().toStdString() + "/";
        options.logFolder = dir.filePath(QStringLiteral("log")).toStdString();
        station = std::make_unique<Station>(StationServices{port, clock, wall, boxes, notices, log},
                                            options);
    }
    ~StationOnSimulator() { station->shutDown(Station::AtExit::KeepSettings); }

    bool logged(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    std::string all() const {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }
};

}  // namespace thermo::testing
