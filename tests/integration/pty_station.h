#pragma once
// The station of the integration tests on a real pseudo-terminal: the
// QSerialPort layer and the steady clock, COM1 led to `link` (where a
// SimulatorProcess puts its terminal), the weather file in a folder of its
// own and written at every reading.

#include <QDir>
#include <QTemporaryDir>

#include "link/qt_serial_port.h"
#include "tests/integration/fault_fixture.h"

namespace thermo::integration {

struct PtyStation {
    QTemporaryDir dir;
    std::string link = QDir(dir.path()).filePath(QStringLiteral("ttyDS18B20")).toStdString();
    std::string file = QDir(dir.path()).filePath(QStringLiteral("wx.txt")).toStdString();
    QtSerialPortLayer port{[this](const std::string& name) -> std::optional<std::string> {
        if (name == "COM1") return link;
        return std::nullopt;
    }};
    SteadyTickClock clock;
    Station station{port, clock};

    PtyStation() {
        station.window.setOutputPath(QString::fromStdString(file));
        station.window.setIntervalText(QStringLiteral("0"));  // a report at every reading
    }
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i) station.tick();
    }
};

}  // namespace thermo::integration
