#include "ports/port_selection.h"

#include "link/port_names.h"
#include "ports/device_fields.h"
#include "ports/open_error_detail.h"

namespace thermo {

namespace {

// The character after "COM" in a port's name, as the texts show it. Codes
// above 127 are taken as Latin-1, the nearest to the 8-bit texts the names
// were made for.
QString portCharacter(std::int32_t n) {
    const std::string name = portName(n);
    return QString::fromLatin1(name.data() + 3, 1);
}

bool isPortChoice(std::int32_t n) { return n >= 1 && n <= WindowState::kPortChoices; }

}  // namespace

PortSelection::PortSelection(WindowState& window, ThermometerState& state, OneWireLink& link,
                             SerialPort& port, MessageBoxes& boxes, ComChangeBus& bus,
                             QObject* parent)
    : QObject(parent),
      window_(window),
      state_(state),
      link_(link),
      port_(port),
      boxes_(boxes),
      bus_(bus),
      probeLimiter_([this] { probeRound(); }) {
    window_.setPortChoiceClickHandler([this](int k) { portChoiceClick(k); });
    connect(&bus_, &ComChangeBus::message, this, &PortSelection::AppMessage);
}

PortSelection::~PortSelection() { window_.setPortChoiceClickHandler(nullptr); }

void PortSelection::registerComChange() { state_.ComChangeMsg = bus_.registerNotice(); }

QString PortSelection::portNotAvailableText(std::int32_t n) {
    return QStringLiteral("Port COM") + portCharacter(n) + QStringLiteral(" is not available.");
}

QString PortSelection::deviceNotFoundText(std::int32_t n) {
    return QStringLiteral("Device is not found on COM") + portCharacter(n) + QLatin1Char('.');
}

void PortSelection::SelectPort(std::int32_t n) {
    // Its boxes run the event loop; the keeper stays out until it is done.
    ++selecting_;
    wantedPort_ = n;
    window_.setWantedPort(n);
    waitingForDevice_ = false;
    port_.CloseCOM();
    state_.CurrentPort = 0;
    BroadcastComChange();

    window_.uncheckAllPortChoices();
    window_.StopCycle();
    if (n == 0) {
        --selecting_;
        return;
    }

    if (!port_.OpenCOM(portName(n))) {
        const std::optional<SystemError> error = port_.lastOpenError();
        // An adapter not plugged in (yet) is waited for; a port someone else
        // holds is left to them until the user chooses again (or, where no
        // one can, waited for too).
        waitingForDevice_ = error && (error->kind == ErrorKind::NotFound ||
                                      (waitForBusyPort_ && error->kind == ErrorKind::Busy));
        // Nothing is done after the box: the keeper may open the port while
        // it waits for its OK, as a station nobody attends needs.
        --selecting_;
        boxes_.showError(kErrorCaption, portNotAvailableText(n), openErrorDetail(error));
        return;
    }
    if (!takeOpenedPort(n, false)) {
        boxes_.setWaitCursor(false);
        --selecting_;
        boxes_.showError(kErrorCaption, deviceNotFoundText(n));
        ++selecting_;
        // Unless the sensor was found meanwhile, or the port let go.
        if (state_.CurrentPort == n && window_.status().verdict != RomVerdict::CrcOk)
            window_.ClearReadings();
    }
    boxes_.setWaitCursor(false);
    --selecting_;
}

bool PortSelection::takeOpenedPort(std::int32_t n, bool quiet) {
    state_.CurrentPort = n;
    emit portOpened(n);
    // Runs the click handler, which finds the port held and only pauses.
    if (isPortChoice(n)) window_.checkPortChoice(n);
    BroadcastComChange();
    window_.setWindowCaption(QStringLiteral("DS18B20 on COM") + portCharacter(n));
    port_.SetCOMTo(-1, 0, 0, 0, 0);
    window_.setStartEnabled(true);

    if (!quiet) boxes_.setWaitCursor(true);
    return identifyIntoWindow(link_, window_);
}

void PortSelection::releaseVanishedPort() {
    if (state_.CurrentPort == 0) return;
    port_.CloseCOM();
    state_.CurrentPort = 0;
    waitingForDevice_ = true;
    BroadcastComChange();
    window_.uncheckAllPortChoices();
    window_.ClearReadings();
    window_.PauseMeasuring();
    // Not the last reading: there is no device to read.
    window_.setWindowCaption(window_.applicationTitle());
}

bool PortSelection::reconnect() {
    const std::int32_t n = wantedPort_;
    if (n == 0 || state_.CurrentPort != 0) return false;
    if (!port_.OpenCOM(portName(n))) return false;
    waitingForDevice_ = false;
    if (!takeOpenedPort(n, true)) window_.ClearReadings();
    return true;
}

void PortSelection::portChoiceClick(int k) {
    if (state_.CurrentPort != k) SelectPort(k);
    window_.PauseMeasuring();
}

void PortSelection::BroadcastComChange() { bus_.post(); }

void PortSelection::AppMessage(std::uint32_t message) {
    if (message == 0 || message != state_.ComChangeMsg) return;
    requestProbe();
}

void PortSelection::requestProbe() { probeLimiter_.request(); }

void PortSelection::probeRound() {
    for (int k = 1; k <= WindowState::kPortChoices; ++k) {
        if (k == state_.CurrentPort) continue;
        window_.setPortChoiceEnabled(k, port_.AccessCOM(portName(k)));
    }
}

void PortSelection::probePorts() {
    for (int k = 1; k <= WindowState::kPortChoices; ++k)
        window_.setPortChoiceEnabled(k, port_.AccessCOM(portName(k)));
}

void PortSelection::releasePortAtShutDown() {
    port_.CloseCOM();
    state_.CurrentPort = 0;
    BroadcastComChange();
    bus_.flush();
}

}  // namespace thermo
