#pragma once
// The program's logic without its windows, as the fault matrix drives it: the
// shared record, the window state, the link, port selection (notices kept to
// this copy), the measurement cycle and its weather file, with error boxes
// recorded. The port and the clocks are the caller's: the in-process simulator
// on a manual clock, or the real port layer on the steady clock.
//
// What the user sees is read back from the window state; what the station
// keeps, from the weather file on disk.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "link/one_wire_link.h"
#include "link/tick_clock.h"
#include "measure/measurement_cycle.h"
#include "measure/wall_clock.h"
#include "measure/weather_file.h"
#include "ports/com_change_bus.h"
#include "ports/port_selection.h"
#include "sim/adapter_bus.h"
#include "sim/ds18b20_device.h"
#include "sim/simulated_port.h"
#include "state/message_boxes.h"
#include "state/temperature_text.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"
#include "tests/support/files.h"
#include "tests/support/recording_boxes.h"

namespace thermo::integration {

using testing::readFile;
using testing::RecordingBoxes;
using testing::writeFile;

// A wall clock that moves with the ticks: one tick is 200 ms.
class TickedWallClock final : public WallClock {
  public:
    long long ticks = 0;
    CivilTime now() override {
        const long long minutes = ticks / 300;
        CivilTime t{2024, 6, 1, 0, 0, 0};
        t.day += static_cast<int>(minutes / (24 * 60));
        t.hour = static_cast<int>(minutes / 60 % 24);
        t.minute = static_cast<int>(minutes % 60);
        return t;
    }
};

// What the cells show for the sensor at `celsius` (12-bit resolution).
inline QString shownFor(double celsius) {
    const auto raw = static_cast<std::uint16_t>(Ds18b20Device::encodeCelsius(celsius, 0x7F));
    return windowText(decodeTemperature(static_cast<std::uint8_t>(raw & 0xFF),
                                        static_cast<std::uint8_t>(raw >> 8)));
}

// The weather line's temperature field for the sensor at `celsius`.
inline std::string fahrenheitFieldFor(double celsius) {
    const auto raw = static_cast<std::uint16_t>(Ds18b20Device::encodeCelsius(celsius, 0x7F));
    const Reading r = decodeTemperature(static_cast<std::uint8_t>(raw & 0xFF),
                                        static_cast<std::uint8_t>(raw >> 8));
    const double c = r.negative ? -double(r.tenths) : double(r.tenths);
    const long f = static_cast<long>(c * 9.0 / 50.0) + 32;
    std::string text = "000" + std::to_string(f);
    return text.substr(text.size() - 3);
}

// A whole report: two lines, each ended by CR LF, and nothing else.
inline bool completeReport(const std::string& text, std::string* field = nullptr) {
    static const std::regex report(
        "[A-Z][a-z]{2} \\d{2} \\d{4} \\d{2}:\\d{2}\r\n\\.\\.\\./\\.\\.\\.g\\.\\.\\.t(.{3})\r\n");
    std::smatch m;
    if (!std::regex_match(text, m, report)) return false;
    if (field) *field = m[1];
    return true;
}

inline const QString kNoReading = QStringLiteral("--.-");  // "", "-", "-", ".", "-"

// The program's logic over a given port and clock.
struct Station {
    ThermometerState state;
    WindowState window{state};
    TickedWallClock wall;
    WeatherFile weatherFile{window, wall};
    RecordingBoxes boxes;
    ComChangeBus bus{ComChangeBus::Transport::LocalOnly};
    OneWireLink link;
    PortSelection ports;
    MeasurementCycle cycle;

    Station(SerialPort& port, TickClock& clock)
        : link(port, clock),
          ports(window, state, link, port, boxes, bus),
          cycle(window, state, link, weatherFile, boxes, &wall) {
        ports.registerComChange();
    }

    // One tick of Timer1 while it is on, and the event loop after it (the
    // write-error box is queued to it).
    void tick() {
        ++wall.ticks;
        if (window.timer1Enabled()) cycle.Timer1Timer();
        QCoreApplication::processEvents();
    }
    bool measuring() const { return window.timer1Enabled(); }
    QString cells() const { return window.cellsText(); }
    QString title() const { return window.applicationTitle(); }
};

// The station over the in-process adapter on a manual clock.
struct SimulatedStation {
    ManualTickClock clock{1000};
    AdapterBus bus{[this] { return clock.GetTickCount(); }, 11};
    SimulatedPort port{bus, clock};
    Station station{port, clock};
    QTemporaryDir dir;

    std::string path(const char* name = "wx.txt") const {
        return QDir(dir.path()).filePath(QString::fromUtf8(name)).toStdString();
    }
    void tick() {
        clock.advance(200);
        station.tick();
    }
    void run(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // Ticks to the end of the cycle under way (the phase back at 0).
    void finishCycle() {
        do tick();
        while (station.cycle.CyclePhase() != 0);
    }
};

// ds18b20-sim on a pseudo-terminal, commands on its standard input.
class SimulatorProcess {
  public:
    explicit SimulatorProcess(const QStringList& arguments) {
        process_.setProgram(QStringLiteral(THERMO_SIM_PATH));
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) return;
        path_ = readLine().toStdString();
    }
    ~SimulatorProcess() { stop(); }

    const std::string& path() const { return path_; }
    // Sends one command; its answer line.
    QString command(const QString& line) {
        process_.write((line + QLatin1Char('\n')).toUtf8());
        process_.waitForBytesWritten(5000);
        return readLine();
    }
    // The simulator ends, and with it the terminal's master side.
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) kill();
    }

  private:
    QString readLine() {
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        return QString::fromLocal8Bit(process_.readLine().trimmed());
    }
    QProcess process_;
    std::string path_;
};

}  // namespace thermo::integration
