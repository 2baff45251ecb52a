#pragma once
// The whole program on the in-process simulated adapter: a manual tick clock,
// a wall clock that stands still, recorded error boxes, notices that stay in
// this process, a scripted "Browse" dialog and a scratch directory for the
// settings and the weather file. Ticks are driven by hand; modal windows are
// worked from inside their own loops.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/tick_clock.h"
#include "measure/wall_clock.h"
#include "ports/com_change_bus.h"
#include "settings/ini_file.h"
#include "sim/adapter_bus.h"
#include "sim/simulated_port.h"
#include "state/event_log.h"
#include "state/message_boxes.h"
#include "station/signal_watcher.h"
#include "tests/support/files.h"
#include "tests/support/recording_boxes.h"
#include "ui/circuit_window.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/setup_dialog.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace thermo::testing {

class FixedWallClock final : public WallClock {
  public:
    CivilTime now() override { return {2024, 5, 6, 7, 8, 9}; }
};

// Runs `body` once the modal loop about to start is running, then closes
// the window that loop belongs to (as its close box would), whatever the
// body found.
inline void whileModal(std::function<void()> body) {
    QTimer::singleShot(0, [body = std::move(body)] {
        QWidget* modal = QApplication::activeModalWidget();
        body();
        if (modal && modal->isVisible()) modal->close();
    });
}

struct ProgramFixture {
    QTemporaryDir dir;
    ManualTickClock clock{1000};
    AdapterBus bus{[this] { return clock.GetTickCount(); }};
    SimulatedPort port{bus, clock};
    FixedWallClock wallClock;
    RecordingBoxes boxes;
    ComChangeBus notices{ComChangeBus::Transport::LocalOnly};
    // The program's log, kept here instead of on standard error.
    std::vector<std::string> logLines;
    EventLog log{[this](const std::string& line) { logLines.push_back(line); },
                 [this] { return static_cast<std::int64_t>(clock.GetTickCount()); }};
    std::vector<SaveFileRequest> browseRequests;
    std::optional<QString> browseAnswer;
    std::unique_ptr<Program> program;
    int finished = 0;

    std::string path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }
    std::string settingsPath() const { return path("DS18B20.INI"); }
    std::string weatherPath() const { return path("wx.txt"); }

    // A settings file with these lines under [General] (none: no file).
    void writeSettings(const std::vector<std::string>& general) {
        std::string text = "[General]\n";
        for (const std::string& line : general) text += line + "\n";
        writeFile(settingsPath(), text);
    }

    // Without a settings file the program takes its first start here and
    // opens no port; tests that mean that say so.
    bool firstStart = false;

    Program& create(const std::string& settings = std::string()) {
        if (!firstStart && settings.empty() &&
            !QFileInfo::exists(QString::fromStdString(settingsPath())))
            writeFile(settingsPath(), "");
        ProgramOptions options;
        options.settings.path = settings.empty() ? settingsPath() : settings;
        options.programDir = dir.path().toStdString() + "/";
        options.version = QStringLiteral("9.8.7");
        // Copies of other tests running beside this one are none of its.
        options.copiesFolder = path("runtime/copies");
        options.portPaths = [](const std::string& name) -> std::optional<std::string> {
            return "/dev/sim-" + name;
        };
        options.saveFileDialog = [this](const SaveFileRequest& request) {
            browseRequests.push_back(request);
            return browseAnswer;
        };
        program = std::make_unique<Program>(
            ProgramServices{port, clock, wallClock, boxes, notices, &log}, std::move(options));
        QObject::connect(program.get(), &Program::finished, [this] { ++finished; });
        return *program;
    }

    Program& start(const std::string& settings = std::string()) {
        create(settings);
        program->FormShow();
        return *program;
    }

    // A termination signal asks the program to shut down, as main() wires it.
    void shutDownOn(SignalWatcher& watcher) {
        QObject::connect(&watcher, &SignalWatcher::terminationRequested, program.get(),
                         &Program::requestShutDown);
    }

    WindowState& window() { return program->window(); }
    ThermometerState& state() { return program->state(); }
    TForm1& form1() { return *program->form1(); }
    TForm2& form2() { return *program->form2(); }
    TForm3& form3() { return *program->form3(); }

    // One 200 ms tick of Timer1, as the real timer would deliver it.
    void tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            clock.advance(200);
            program->cycle().Timer1Timer();
        }
    }

    std::int32_t savedInteger(const char* key, std::int32_t missing = -12345) const {
        return ini::readInteger(settingsPath(), "General", key, missing);
    }

    // Whether the log has a line that starts with `start`.
    bool logged(const std::string& start) const {
        for (const std::string& line : logLines)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    }
    std::string logText() const {
        std::string text;
        for (const std::string& line : logLines) text += line + "\n";
        return text;
    }

    QStringList cells() {
        QStringList texts;
        for (int i = 0; i < 5; ++i) texts << window().cell(i);
        return texts;
    }
};

}  // namespace thermo::testing
