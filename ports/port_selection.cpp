#include "ports/port_selection.h"

#include <array>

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
    window_.setPortReopenHandler([this](int k) { portChoiceReopen(k); });
    connect(&bus_, &ComChangeBus::message, this, &PortSelection::AppMessage);
}

PortSelection::~PortSelection() {
    window_.setPortChoiceClickHandler(nullptr);
    window_.setPortReopenHandler(nullptr);
}

std::optional<std::string> PortSelection::pathOf(std::int32_t n) const {
    if (!portPaths_) return std::nullopt;
    return portPaths_(portName(n));
}

bool PortSelection::heldPathChanged() const {
    if (state_.CurrentPort == 0 || !portPaths_) return false;
    return pathOf(state_.CurrentPort) != openedPath_;
}

void PortSelection::registerComChange() { state_.ComChangeMsg = bus_.registerNotice(); }

QString PortSelection::portNotAvailableText(std::int32_t n) {
    return QStringLiteral("Port COM") + portCharacter(n) + QStringLiteral(" is not available.");
}

QString PortSelection::deviceNotFoundText(std::int32_t n) {
    return QStringLiteral("Device is not found on COM") + portCharacter(n) + QLatin1Char('.');
}

QString PortSelection::deviceNotFoundDetail(std::int32_t n,
                                            const std::optional<std::string>& path) {
    const QString name = QString::fromLatin1(portName(n));
    const QString where =
        path ? name + QStringLiteral(" (") + QString::fromStdString(*path) + QLatin1Char(')')
             : name;
    return QStringLiteral("No DS18B20 answered on ") + where +
           QStringLiteral(
               ". Check the sensor's three wires to the adapter (right-click → "
               "Interface shows the circuit); it is looked for again every 5 s.");
}

std::function<PortSelection::Opened()> PortSelection::openJob(std::int32_t n) {
    return [this, n] {
        Opened opened;
        opened.ok = port_.OpenCOM(portName(n));
        if (!opened.ok) opened.error = port_.lastOpenError();
        return opened;
    };
}

void PortSelection::postCloseCOM() {
    worker_->post(this, [this] { port_.CloseCOM(); });
}

void PortSelection::SelectPort(std::int32_t n) {
    // Its boxes and waits run the event loop; the keeper stays out until it
    // is done.
    ++selecting_;
    wantedPort_ = n;
    window_.setWantedPort(n);
    waitingForDevice_ = false;
    postCloseCOM();
    state_.CurrentPort = 0;
    BroadcastComChange();

    window_.uncheckAllPortChoices();
    window_.StopCycle();
    if (n == 0) {
        --selecting_;
        return;
    }

    // A shut-down while it waits leaves nothing more to show.
    const bool shutDownBefore = worker_->isShutDown();
    const auto shutDownMeanwhile = [&] { return !shutDownBefore && worker_->isShutDown(); };
    const std::optional<std::string> path = pathOf(n);
    const Opened opened = worker_->await<Opened>(openJob(n));
    if (shutDownMeanwhile()) {
        --selecting_;
        return;
    }
    if (!opened.ok) {
        const std::optional<SystemError>& error = opened.error;
        // An adapter not plugged in (yet) is waited for; a port someone else
        // holds is left to them until the user chooses again (or, where no
        // one can, waited for too).
        waitingForDevice_ = error && (error->kind == ErrorKind::NotFound ||
                                      (waitForBusyPort_ && error->kind == ErrorKind::Busy));
        // Nothing is done after the box: the keeper may open the port while
        // it waits for its OK, as a station nobody attends needs.
        --selecting_;
        boxes_.showError(window_.taggedTitle(kErrorCaption, kTitleSeparator),
                         portNotAvailableText(n), openErrorDetail(error));
        return;
    }
    takeOpenedPort(n, path);
    boxes_.setWaitCursor(true);
    if (!awaitIdentification(*worker_, link_, window_) && !shutDownMeanwhile()) {
        boxes_.setWaitCursor(false);
        --selecting_;
        boxes_.showError(window_.taggedTitle(kErrorCaption, kTitleSeparator), deviceNotFoundText(n),
                         deviceNotFoundDetail(n, path));
        ++selecting_;
        // Unless the sensor was found meanwhile, or the port let go.
        if (state_.CurrentPort == n && window_.status().verdict != RomVerdict::CrcOk)
            window_.ClearReadings();
    }
    boxes_.setWaitCursor(false);
    --selecting_;
}

void PortSelection::takeOpenedPort(std::int32_t n, std::optional<std::string> path) {
    state_.CurrentPort = n;
    openedPath_ = std::move(path);
    emit portOpened(n);
    if (isPortChoice(n)) {
        // A probe made while the device was away found the port missing;
        // the choice in use is never greyed, and stays the group's Tab stop.
        window_.setPortChoiceEnabled(n, true);
        // Runs the click handler, which finds the port held and only pauses.
        window_.checkPortChoice(n);
    }
    BroadcastComChange();
    window_.setWindowCaption(QStringLiteral("DS18B20 on COM") + portCharacter(n));
    worker_->post(this, [this] { port_.SetCOMTo(-1, 0, 0, 0, 0); });
    window_.setStartEnabled(true);
}

void PortSelection::releaseVanishedPort() {
    if (state_.CurrentPort == 0) return;
    postCloseCOM();
    state_.CurrentPort = 0;
    waitingForDevice_ = true;
    BroadcastComChange();
    window_.uncheckAllPortChoices();
    window_.ClearReadings();
    window_.PauseMeasuring();
    // Not the last reading: there is no device to read.
    window_.setWindowCaption(window_.applicationTitle());
}

void PortSelection::reconnect(std::function<void(bool opened)> done) {
    const std::int32_t n = wantedPort_;
    if (n == 0 || state_.CurrentPort != 0) {
        if (done) done(false);
        return;
    }
    worker_->post<Opened>(
        this, openJob(n),
        [this, n, path = pathOf(n), done = std::move(done)](const Opened& opened) {
            // Chosen again, or opened, while the open was on its way: the
            // choice made since holds.
            if (wantedPort_ != n || state_.CurrentPort != 0 || selecting()) {
                if (done) done(false);
                return;
            }
            if (!opened.ok) {
                if (done) done(false);
                return;
            }
            waitingForDevice_ = false;
            takeOpenedPort(n, path);
            identifyIntoWindow(*worker_, link_, window_, this, [this, n, done](bool presence) {
                if (!presence && state_.CurrentPort == n) window_.ClearReadings();
                if (done) done(true);
            });
        });
}

void PortSelection::portChoiceClick(int k) {
    if (state_.CurrentPort != k) SelectPort(k);
    window_.PauseMeasuring();
}

void PortSelection::portChoiceReopen(int k) {
    // The choice is checked while the port is held; SelectPort lets go of
    // it first, so the name is opened where it leads now.
    SelectPort(k);
    window_.PauseMeasuring();
}

void PortSelection::BroadcastComChange() { bus_.post(); }

void PortSelection::AppMessage(std::uint32_t message) {
    if (message == 0 || message != state_.ComChangeMsg) return;
    requestProbe();
}

void PortSelection::requestProbe() { probeLimiter_.request(); }

void PortSelection::probeRound() { probe(state_.CurrentPort); }

void PortSelection::probePorts() { probe(0); }

void PortSelection::probe(std::int32_t skipped) {
    using Answers = std::array<std::optional<bool>, WindowState::kPortChoices>;
    worker_->post<Answers>(
        this,
        [this, skipped] {
            Answers free;
            for (int k = 1; k <= WindowState::kPortChoices; ++k)
                if (k != skipped)
                    free[static_cast<std::size_t>(k - 1)] = port_.AccessCOM(portName(k));
            return free;
        },
        [this](const Answers& free) {
            for (int k = 1; k <= WindowState::kPortChoices; ++k) {
                // Opened while the probe was under way: its answer is stale,
                // and the held port stays enabled.
                if (k == state_.CurrentPort) continue;
                if (const auto answer = free[static_cast<std::size_t>(k - 1)])
                    window_.setPortChoiceEnabled(k, *answer);
            }
        });
}

void PortSelection::releasePortAtShutDown() {
    postCloseCOM();
    state_.CurrentPort = 0;
    BroadcastComChange();
    bus_.flush();
}

}  // namespace thermo
