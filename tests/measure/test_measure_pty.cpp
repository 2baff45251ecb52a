// The whole road of a reading on real parts: ds18b20-sim serving the adapter
// and a sensor at a set temperature on a pseudo-terminal, the QSerialPort
// layer, identification starting the measuring, the 200 ms timer driving the
// cycle on the steady clock, and the weather file stamped by the local clock.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <regex>

#include "link/one_wire_link.h"
#include "link/qt_serial_port.h"
#include "link/tick_clock.h"
#include "measure/measurement_cycle.h"
#include "measure/measurement_timer.h"
#include "measure/wall_clock.h"
#include "measure/weather_file.h"
#include "ports/device_fields.h"
#include "tests/measure/measure_fixture.h"

namespace thermo {
namespace {

using thermo::testing::readFile;
using thermo::testing::RecordingBoxes;

QString simulatorPath() { return QStringLiteral(THERMO_SIM_PATH); }

class Simulator {
  public:
    explicit Simulator(const QStringList& arguments) {
        process_.setProgram(simulatorPath());
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) return;
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        slavePath_ = QString::fromLocal8Bit(process_.readLine().trimmed()).toStdString();
    }
    ~Simulator() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }

    const std::string& slavePath() const { return slavePath_; }

  private:
    QProcess process_;
    std::string slavePath_;
};

// Runs the event loop until `done` holds; the guard only keeps a broken run
// from hanging the test.
template <typename Done>
bool runUntil(Done done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(20);
    guard.start(30000);
    loop.exec();
    return done();
}

// The program's measuring parts on the real port layer, with COM1 leading to
// the simulator's terminal.
struct PtyMeasuring {
    explicit PtyMeasuring(const Simulator& sim)
        : port([&sim](const std::string& name) -> std::optional<std::string> {
              if (name == "COM1") return sim.slavePath();
              return std::nullopt;
          }) {}

    QtSerialPortLayer port;
    SteadyTickClock ticks;
    ThermometerState state;
    OneWireLink link{port, ticks};
    WindowState window{state};
    LocalWallClock wallClock;
    WeatherFile weatherFile{window, wallClock};
    RecordingBoxes boxes;
    MeasurementCycle cycle{window, state, link, weatherFile, boxes};
    MeasurementTimer timer{window, cycle};
};

TEST(MeasurementOverPseudoTerminal, CellsTitleAndFileHoldTheSensorsTemperature) {
    Simulator sim({QStringLiteral("--temp"), QStringLiteral("-12.3")});
    ASSERT_FALSE(sim.slavePath().empty()) << "ds18b20-sim did not say where it serves";

    PtyMeasuring m(sim);
    auto& [port, ticks, state, link, window, wallClock, weatherFile, boxes, cycle, timer] = m;
    ASSERT_TRUE(port.OpenCOM("COM1"))
        << (port.lastOpenError() ? port.lastOpenError()->describe() : std::string());

    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath(QStringLiteral("wx.txt")).toStdString();
    window.setOutputPath(QString::fromStdString(path));
    window.setIntervalText(QStringLiteral("0"));  // a file at every reading

    // A good ROM CRC starts measuring, as at start-up.
    ASSERT_TRUE(identifyIntoWindow(link, window));
    EXPECT_EQ(window.ecrc(), QStringLiteral("OK"));
    ASSERT_TRUE(timer.isActive());

    // -12.3 degC is -196.8 sixteenths: the sensor reports -12.3125, shown
    // as -12.3 and written as trunc(-22.14) + 32 = 10 F.
    EXPECT_TRUE(runUntil([&] { return window.applicationTitle() == QStringLiteral("-12.3°"); }))
        << window.applicationTitle().toStdString();
    EXPECT_EQ(window.cellsText(), QStringLiteral("-12.3"));
    EXPECT_TRUE(runUntil([&] { return !readFile(path).empty(); }));
    const std::regex report(
        "[A-Z][a-z]{2} \\d{2} \\d{4} \\d{2}:\\d{2}\r\n\\.\\.\\./\\.\\.\\.g\\.\\.\\.t010\r\n");
    EXPECT_TRUE(std::regex_match(readFile(path), report)) << readFile(path);
    EXPECT_TRUE(boxes.shown.empty());

    window.PauseMeasuring();
    EXPECT_FALSE(timer.isActive());
    port.CloseCOM();
}

TEST(MeasurementOverPseudoTerminal,
     ReadingsKeepComingBehindTheLatencyOfUsbNetworkAndBluetoothLinks) {
    for (const char* latency : {"16", "32"}) {
        SCOPED_TRACE(latency);
        Simulator sim({QStringLiteral("--temp"), QStringLiteral("21.7"),
                       QStringLiteral("--latency-ms"), QString::fromLatin1(latency)});
        ASSERT_FALSE(sim.slavePath().empty());
        PtyMeasuring m(sim);
        auto& [port, ticks, state, link, window, wallClock, weatherFile, boxes, cycle, timer] = m;
        ASSERT_TRUE(port.OpenCOM("COM1"));

        ASSERT_TRUE(identifyIntoWindow(link, window));
        EXPECT_EQ(window.eid(), QStringLiteral("28H"));
        EXPECT_EQ(window.esnum(), QStringLiteral("0000015B1CA2H"));
        EXPECT_EQ(window.ecrc(), QStringLiteral("OK"));
        ASSERT_TRUE(timer.isActive());
        // 21.7 degC is 347.2 sixteenths: the sensor reports 21.6875.
        EXPECT_TRUE(runUntil([&] { return window.applicationTitle() == QStringLiteral(" 21.6°"); }))
            << window.applicationTitle().toStdString();
        EXPECT_EQ(window.cellsText(), QStringLiteral(" 21.6"));
        // And the next readings too, not only a lucky first one.
        int shownSince = 0;
        QObject::connect(&cycle, &MeasurementCycle::readingAccepted,
                         [&](const ShownReading&) { ++shownSince; });
        EXPECT_TRUE(runUntil([&] {
            return shownSince > 0 && window.applicationTitle() == QStringLiteral(" 21.6°");
        }));
        EXPECT_TRUE(boxes.shown.empty());
        window.PauseMeasuring();
        port.CloseCOM();
    }
}

}  // namespace
}  // namespace thermo
