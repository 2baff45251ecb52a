// ports_driver: the port logic of one running copy without its windows, for
// tests that run several copies on one D-Bus session. It uses the real port
// layer and the session bus named by DBUS_SESSION_BUS_ADDRESS.
//
//   ports_driver [--map COMn=PATH]...    (unmapped ports have no device)
//
// After the start-up probe it prints "ready"; then it reads commands from
// standard input, one a line, and answers each with one line:
//   select N   SelectPort(N), as at start-up    -> "selected N current C"
//   click N    the user checks port choice N    -> "clicked N current C"
//   choices    the four choices' enabled flags  -> "choices E1 E2 E3 E4"
//   state      -> "state current C bus B ecrc TEXT"
//   quit       the shut-down step, then exit    -> "bye"
// Error boxes are printed as "box CAPTION|TEXT|DETAIL" (detail lines joined
// by " / ") and return at once. End of input is taken as quit.

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <map>
#include <string>

#include "link/one_wire_link.h"
#include "link/qt_serial_port.h"
#include "link/tick_clock.h"
#include "ports/com_change_bus.h"
#include "ports/port_selection.h"
#include "state/message_boxes.h"
#include "state/window_state.h"

namespace {

using namespace thermo;

void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class PrintedBoxes final : public MessageBoxes {
  public:
    void showError(const QString& caption, const QString& text, const QString& detail) override {
        QString joined = detail;
        joined.replace(QLatin1Char('\n'), QStringLiteral(" / "));
        say(QStringLiteral("box ") + caption + QLatin1Char('|') + text + QLatin1Char('|') + joined);
    }
    void setWaitCursor(bool) override {}
};

class Driver {
  public:
    explicit Driver(std::map<std::string, std::string> paths)
        : paths_(std::move(paths)),
          port_([this](const std::string& name) -> std::optional<std::string> {
              const auto it = paths_.find(name);
              if (it == paths_.end()) return std::nullopt;
              return it->second;
          }),
          link_(port_, clock_),
          window_(state_),
          ports_(window_, state_, link_, port_, boxes_, bus_),
          input_(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&input_, &QSocketNotifier::activated, [this] { readInput(); });
    }

    void start() {
        ports_.registerComChange();
        ports_.probePorts();
        window_.ClearReadings();
        say(QStringLiteral("ready"));
    }

  private:
    void readInput() {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            quit();
            return;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            command(QString::fromStdString(line).trimmed());
            if (quitting_) return;
        }
    }

    void command(const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) return;
        const QString& verb = words[0];
        const int arg = words.size() > 1 ? words[1].toInt() : 0;
        const QString current = QString::number(state_.CurrentPort);
        if (verb == QLatin1String("select")) {
            ports_.SelectPort(arg);
            say(QStringLiteral("selected %1 current %2").arg(arg).arg(state_.CurrentPort));
        } else if (verb == QLatin1String("click") && arg >= 1 && arg <= 4) {
            window_.checkPortChoice(arg);
            say(QStringLiteral("clicked %1 current %2").arg(arg).arg(state_.CurrentPort));
        } else if (verb == QLatin1String("choices")) {
            QString text = QStringLiteral("choices");
            for (int k = 1; k <= WindowState::kPortChoices; ++k)
                text += window_.portChoice(k).enabled ? QStringLiteral(" 1") : QStringLiteral(" 0");
            say(text);
        } else if (verb == QLatin1String("state")) {
            say(QStringLiteral("state current %1 bus %2 ecrc %3")
                    .arg(current, bus_.onBus() ? QStringLiteral("1") : QStringLiteral("0"),
                         window_.ecrc().isEmpty() ? QStringLiteral("-") : window_.ecrc()));
        } else if (verb == QLatin1String("quit")) {
            quit();
        } else {
            say(QStringLiteral("unknown ") + line);
        }
    }

    void quit() {
        if (quitting_) return;
        quitting_ = true;
        input_.setEnabled(false);
        ports_.releasePortAtShutDown();
        say(QStringLiteral("bye"));
        QCoreApplication::quit();
    }

    std::map<std::string, std::string> paths_;
    ThermometerState state_;
    SteadyTickClock clock_;
    QtSerialPortLayer port_;
    OneWireLink link_;
    WindowState window_;
    PrintedBoxes boxes_;
    ComChangeBus bus_;
    PortSelection ports_;
    QSocketNotifier input_;
    std::string pending_;
    bool quitting_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::map<std::string, std::string> paths;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--map") && i + 1 < args.size() &&
            args[i + 1].indexOf(QLatin1Char('=')) > 0) {
            const QString mapping = args[++i];
            const int at = mapping.indexOf(QLatin1Char('='));
            paths[mapping.left(at).toStdString()] = mapping.mid(at + 1).toStdString();
        } else {
            std::fprintf(stderr, "ports_driver: unexpected argument %s\n",
                         args[i].toLocal8Bit().constData());
            return 2;
        }
    }
    Driver driver(std::move(paths));
    driver.start();
    return app.exec();
}
