/*
 * Keeps what the window shows and tells listeners through changed(), which the plain setters emit
 * only when a value really differs. Readings, identification and the sensor list live in status_,
 * while the held port is read from the shared ThermometerState. A newly good CRC leads through
 * ECRCChange and MStart1Click to ResumeMeasuring, which switches the timer on; ClearReadings
 * empties the record and stops the cycle. While designCells_ or designFields_ is set, placeholders
 * stand in for missing values.
 */
#include "state/window_state.h"

#include "state/rom_code_text.h"
#include "state/temperature_text.h"

namespace thermo {

namespace {

const std::array<QString, 5> kDesignCells{QString(), QString(), QStringLiteral("0"),
                                          QStringLiteral("."), QStringLiteral("0")};
const std::array<QString, 5> kNoReadingCells{QString(), QStringLiteral("-"), QStringLiteral("-"),
                                             QStringLiteral("."), QStringLiteral("-")};

}  // namespace

WindowState::WindowState(ThermometerState& state, QObject* parent)
    : QObject(parent), state_(state) {}

StationStatus WindowState::status() const {
    // The held port is filled in on the copy only. A change of CurrentPort alone therefore emits
    // no changed() from here.
    StationStatus status = status_;
    status.heldPort = state_.CurrentPort;
    return status;
}

void WindowState::setStatus(const StationStatus& status) {
    if (status_ == status) return;
    status_ = status;
    emit changed();
}

QString WindowState::cell(int index) const {
    // The text is always five characters wide, so each cell is one character by position. The
    // index must be 0 to 4: at() throws beyond that when no reading is shown.
    if (status_.shown) return windowText(status_.shown->rawSixteenths).mid(index, 1);
    return designCells_ ? kDesignCells.at(index) : kNoReadingCells.at(index);
}

QString WindowState::cellsText() const {
    QString text;
    for (int i = 0; i < 5; ++i) text += cell(i);
    return text;
}

PanelColour WindowState::panelColour() const {
    return startChecked_ ? PanelColour::ButtonFace : PanelColour::Yellow;
}

QString WindowState::applicationTitle() const {
    if (!status_.last) return kProgramTitle;
    return windowText(status_.last->rawSixteenths) + QStringLiteral("°");
}

QString WindowState::eid() const {
    // Without a verdict the field stays blank; a code whose CRC failed is still shown.
    if (!designFields_ && status_.verdict == RomVerdict::None) return QString();
    return familyCodeText(status_.rom);
}

QString WindowState::esnum() const {
    if (!designFields_ && status_.verdict == RomVerdict::None) return QString();
    return serialNumberText(status_.rom);
}

QString WindowState::ecrc() const {
    if (designFields_) return verdictText(RomVerdict::CrcFailed);
    return verdictText(status_.verdict);
}

void WindowState::setIdentification(const RomCode& rom, RomVerdict verdict) {
    // Both comparisons are made before the members are overwritten. Only a changed verdict reaches
    // ECRCChange, so a second good code in a row updates the fields but does not start measuring
    // again.
    const bool verdictChanged = designFields_ || status_.verdict != verdict;
    const bool fieldsChanged = verdictChanged || status_.rom != rom;
    designFields_ = false;
    status_.rom = rom;
    status_.verdict = verdict;
    if (fieldsChanged) emit changed();
    if (verdictChanged) ECRCChange();
}

void WindowState::setWantedPort(std::int32_t port) {
    StationStatus next = status_;
    next.wantedPort = port;
    setStatus(next);
}

void WindowState::setStartChecked(bool checked) {
    if (startChecked_ == checked) return;
    startChecked_ = checked;
    emit changed();
}

void WindowState::setStartEnabled(bool enabled) {
    if (startEnabled_ == enabled) return;
    startEnabled_ = enabled;
    emit changed();
}

void WindowState::setAlwaysOnTopChecked(bool checked) {
    if (alwaysOnTopChecked_ == checked) return;
    alwaysOnTopChecked_ = checked;
    emit changed();
}

void WindowState::setTimer1Enabled(bool enabled) {
    if (status_.measuring == enabled) return;
    status_.measuring = enabled;
    // The new value is stored first, so a slot that reads the status sees the switched state; this
    // signal comes before the general one.
    emit timer1Switched(enabled);
    emit changed();
}

void WindowState::setWindowCaption(const QString& caption) {
    if (windowCaption_ == caption) return;
    windowCaption_ = caption;
    emit changed();
}

void WindowState::setLeft(int left) {
    if (left_ == left) return;
    left_ = left;
    emit changed();
}

void WindowState::setTop(int top) {
    if (top_ == top) return;
    top_ = top;
    emit changed();
}

void WindowState::setPortChoiceEnabled(int port, bool enabled) {
    // Ports count from 1 and the choices from 0, so port 0 is out of range for at().
    PortChoice& choice = ports_.at(port - 1);
    if (choice.enabled == enabled) return;
    choice.enabled = enabled;
    emit changed();
}

void WindowState::checkPortChoice(int port) {
    PortChoice& choice = ports_.at(port - 1);
    // A port already checked does not call the click handler again; reopenPortChoice serves that
    // case.
    if (choice.checked) return;
    // Clearing all before setting one keeps at most one choice checked, and the handler already
    // finds the new state.
    for (PortChoice& other : ports_) other.checked = false;
    choice.checked = true;
    emit changed();
    if (portClickHandler_) portClickHandler_(port);
}

void WindowState::uncheckAllPortChoices() {
    bool any = false;
    for (PortChoice& choice : ports_) {
        any = any || choice.checked;
        choice.checked = false;
    }
    if (any) emit changed();
}

int WindowState::checkedPortChoice() const {
    for (int i = 0; i < kPortChoices; ++i)
        if (ports_[i].checked) return i + 1;
    return 0;
}

void WindowState::setPortChoiceClickHandler(std::function<void(int)> handler) {
    portClickHandler_ = std::move(handler);
}

void WindowState::reopenPortChoice(int port) {
    if (!ports_.at(port - 1).checked) return;
    if (portReopenHandler_) portReopenHandler_(port);
}

void WindowState::setPortReopenHandler(std::function<void(int)> handler) {
    portReopenHandler_ = std::move(handler);
}

void WindowState::setCopyTag(const QString& tag) {
    if (copyTag_ == tag) return;
    copyTag_ = tag;
    emit changed();
}

QString WindowState::taggedTitle(const QString& title, const QString& separator) const {
    if (copyTag_.isEmpty()) return title;
    return title + separator + copyTag_;
}

void WindowState::setOutputPath(const QString& path) {
    if (outputPath_ == path) return;
    outputPath_ = path;
    emit changed();
}

void WindowState::setSensorTable(const SensorTable& table) {
    if (sensorTable_ == table) return;
    sensorTable_ = table;
    emit changed();
}

void WindowState::setIntervalText(const QString& text) {
    if (interval_.text() == text) return;
    interval_.setText(text);
    emit changed();
}

void WindowState::setIntervalValue(std::int32_t value) {
    const QString before = interval_.text();
    interval_.setValue(value);
    // The text is compared, not the value: setting 1 over unreadable text leaves value() at 1, yet
    // the field must be redrawn.
    if (interval_.text() != before) emit changed();
}

void WindowState::stepInterval(int delta) {
    const QString before = interval_.text();
    interval_.stepBy(delta);
    if (interval_.text() != before) emit changed();
}

void WindowState::intervalFocusLost() {
    const QString before = interval_.text();
    interval_.focusLost();
    if (interval_.text() != before) emit changed();
}

void WindowState::ShowReading(const ShownReading& reading) {
    designCells_ = false;
    StationStatus next = status_;
    next.shown = reading;
    // Kept apart from shown because ShowNoReading clears only that one, and applicationTitle goes
    // on using this.
    next.last = reading;
    setStatus(next);
}

void WindowState::ShowNoReading() {
    const bool wasDesign = designCells_;
    designCells_ = false;
    StationStatus next = status_;
    next.shown.reset();
    // Leaving the placeholders changes the cells from "0.0" to "-.-" even when the status is
    // equal, so that case must still emit.
    if (status_ == next && !wasDesign) return;
    status_ = next;
    emit changed();
}

void WindowState::setSensors(const std::vector<RomCode>& sensors, bool sharedBus) {
    StationStatus next = status_;
    next.sharedBus = sharedBus;
    next.sensors.clear();
    for (const RomCode& rom : sensors) {
        FoundSensor found{rom, std::nullopt};
        // A sensor already listed keeps its reading, a new one starts with none, and one no longer
        // in the list is dropped.
        for (const FoundSensor& was : status_.sensors)
            if (was.rom == rom) found = was;
        next.sensors.push_back(found);
    }
    setStatus(next);
}

void WindowState::showSensorReading(const ShownReading& reading) {
    StationStatus next = status_;
    // A reading from a sensor not in the list changes nothing and emits nothing. The main reading
    // in status_.shown is left to ShowReading.
    for (FoundSensor& found : next.sensors)
        if (found.rom == reading.sensor) found.shown = reading;
    setStatus(next);
}

void WindowState::showSensorNoReading(const RomCode& sensor) {
    StationStatus next = status_;
    for (FoundSensor& found : next.sensors)
        if (found.rom == sensor) found.shown.reset();
    setStatus(next);
}

void WindowState::StopCycle() {
    setTimer1Enabled(false);
    // With Start disabled, MStart1Click does nothing until a good CRC enables it again. The check
    // mark is left as it was.
    setStartEnabled(false);
    setWindowCaption(applicationTitle());
}

void WindowState::ClearReadings() {
    // The fields go first, and are drawn at once: a slow identification
    // after it must not show the old sensor's code.
    if (designFields_ || status_.verdict != RomVerdict::None || status_.rom != kNoRomCode) {
        designFields_ = false;
        status_.rom = kNoRomCode;
        // Going back to None also makes the next good CRC count as a change, which is what lets
        // setIdentification start measuring again.
        status_.verdict = RomVerdict::None;
        emit changed();
    }
    emit repaintRequested();
    emit repaintRequested();
    ShowNoReading();
    emit repaintRequested();
    // Runs before last is cleared, because it takes the caption from it: the caption keeps the
    // last reading, where the other order would give the program's title.
    StopCycle();
    StationStatus next = status_;
    next.last.reset();
    next.sensors.clear();
    next.sharedBus = false;
    setStatus(next);
}

void WindowState::PauseMeasuring() {
    // Start stays enabled here, unlike in StopCycle, so a click can resume.
    setTimer1Enabled(false);
    setStartChecked(false);
}

void WindowState::ResumeMeasuring() {
    // The timer's switch finds the count, colour and check mark as they were
    // (the cycle resets its phase as it is switched on): Setup's close checks
    // Start last, and the colour follows the check mark.
    setTimer1Enabled(true);
    emit measuringResumed();
    setStartChecked(true);
}

void WindowState::MStart1Click() {
    if (!startEnabled_) return;
    // Start's own click changes the check mark first; measuring follows it.
    setStartChecked(!startChecked_);
    if (startChecked_)
        ResumeMeasuring();
    else
        PauseMeasuring();
}

void WindowState::ECRCChange() {
    if (status_.verdict != RomVerdict::CrcOk) return;
    // MStart1Click returns at once while Start is disabled and otherwise flips the check mark.
    // Enabling and unchecking first makes the click end in ResumeMeasuring; a mark left checked
    // would make it pause instead.
    setStartEnabled(true);
    setStartChecked(false);
    MStart1Click();
}

void WindowState::MAlwaysonTop1Click() {
    setAlwaysOnTopChecked(!alwaysOnTopChecked_);
    mainWindowShown_ = true;
    emit topmostApplied(alwaysOnTopChecked_);
    // The setter's own signal went out before mainWindowShown_ was set, so listeners are told once
    // more.
    emit changed();
}

}  // namespace thermo
