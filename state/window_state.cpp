#include "state/window_state.h"

namespace thermo {

WindowState::WindowState(ThermometerState& state, QObject* parent)
    : QObject(parent), state_(state) {
    cells_ = {QString(), QString(), QStringLiteral("0"), QStringLiteral("."), QStringLiteral("0")};
}

void WindowState::setCell(int index, const QString& text) {
    QString& cell = cells_.at(index);
    if (cell == text) return;
    cell = text;
    emit changed();
}

QString WindowState::cellsText() const {
    QString text;
    for (const QString& c : cells_) text += c;
    return text;
}

void WindowState::setPanelColour(PanelColour colour) {
    if (panelColour_ == colour) return;
    panelColour_ = colour;
    emit changed();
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
    if (timer1Enabled_ == enabled) return;
    timer1Enabled_ = enabled;
    emit timer1Switched(enabled);
    emit changed();
}

void WindowState::setWindowCaption(const QString& caption) {
    if (windowCaption_ == caption) return;
    windowCaption_ = caption;
    emit changed();
}

void WindowState::setApplicationTitle(const QString& title) {
    if (applicationTitle_ == title) return;
    applicationTitle_ = title;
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

void WindowState::setEID(const QString& text) {
    if (eid_ == text) return;
    eid_ = text;
    emit changed();
}

void WindowState::setESNum(const QString& text) {
    if (esnum_ == text) return;
    esnum_ = text;
    emit changed();
}

void WindowState::setECRC(const QString& text) {
    if (ecrc_ == text) return;
    ecrc_ = text;
    emit changed();
    ECRCChange();
}

void WindowState::setPortChoiceEnabled(int port, bool enabled) {
    PortChoice& choice = ports_.at(port - 1);
    if (choice.enabled == enabled) return;
    choice.enabled = enabled;
    emit changed();
}

void WindowState::checkPortChoice(int port) {
    PortChoice& choice = ports_.at(port - 1);
    if (choice.checked) return;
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

void WindowState::setOutputPath(const QString& path) {
    if (outputPath_ == path) return;
    outputPath_ = path;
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

void WindowState::ShowNoReading() {
    setCell(0, QString());
    setCell(1, QStringLiteral("-"));
    setCell(2, QStringLiteral("-"));
    setCell(4, QStringLiteral("-"));
}

void WindowState::StopCycle() {
    setTimer1Enabled(false);
    setStartEnabled(false);
    setWindowCaption(applicationTitle_);
}

void WindowState::ClearReadings() {
    setEID(QString());
    emit repaintRequested();
    setESNum(QString());
    setECRC(QString());
    emit repaintRequested();
    ShowNoReading();
    emit repaintRequested();
    StopCycle();
    setApplicationTitle(kProgramTitle);
}

void WindowState::PauseMeasuring() {
    setTimer1Enabled(false);
    setPanelColour(PanelColour::Yellow);
    setStartChecked(false);
}

void WindowState::ResumeMeasuring() {
    // The timer's switch finds the count, colour and check mark as they were
    // (the cycle resets its phase as it is switched on): Setup's close checks
    // Start last.
    setTimer1Enabled(true);
    emit measuringResumed();
    setPanelColour(PanelColour::ButtonFace);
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
    if (ecrc_ != QLatin1String("OK")) return;
    setStartEnabled(true);
    setStartChecked(false);
    MStart1Click();
}

void WindowState::MAlwaysonTop1Click() {
    setAlwaysOnTopChecked(!alwaysOnTopChecked_);
    mainWindowShown_ = true;
    emit topmostApplied(alwaysOnTopChecked_);
    emit changed();
}

}  // namespace thermo
