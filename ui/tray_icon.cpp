/*
 * Keeps a tray icon, its tooltip and its menu in step with the main window. State changes, sensor
 * restarts, weather file results and the day's range all lead to follow, which works out picture
 * and tooltip afresh and hands the tray just what differs. The menu is filled separately,
 * according to whether a modal window is up, and a click on the icon raises the thermometer
 * together with that modal window.
 */
#include "ui/tray_icon.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPixmap>

#include "link/port_names.h"
#include "ui/main_window.h"
#include "ui/reading_words.h"

namespace thermo {

namespace {

QIcon iconOf(const TrayPicture& picture) {
    QIcon icon;
    // Each size is drawn by itself, so the tray can pick a fitting pixmap instead of scaling one.
    for (const int size : kTrayPictureSizes)
        icon.addPixmap(QPixmap::fromImage(trayPictureImage(picture, size)));
    return icon;
}

}  // namespace

// Each condition wraps or extends the text built so far, so their order shows in the result: port
// 0 without a reading, losing power and not measuring, gives "No port, no reading, sensor losing
// power (not measuring)". A weather problem goes on a line of its own.
QString trayToolTip(std::int32_t port, const std::optional<ShownReading>& shown, bool measuring,
                    bool losingPower, const QString& weatherProblem) {
    const QString reading = readingWithUnit(shown).value_or(TrayIcon::tr("no reading"));
    QString text = port != 0
                       ? TrayIcon::tr("%1 %2").arg(QString::fromStdString(portName(port)), reading)
                       : TrayIcon::tr("No port, %1").arg(reading);
    if (losingPower) text = TrayIcon::tr("%1, sensor losing power").arg(text);
    if (!measuring) text = TrayIcon::tr("%1 (not measuring)").arg(text);
    if (!weatherProblem.isEmpty())
        text +=
            QLatin1Char('\n') + TrayIcon::tr("Weather file not written: %1").arg(weatherProblem);
    return text;
}

QString todayRangeLine(const std::optional<DayRange>& today) {
    if (!today) return QString();
    return TrayIcon::tr("Today: min %1, max %2")
        .arg(alertReadingText(today->lowest), alertReadingText(today->highest));
}

TrayIcon::TrayIcon(WindowState& window, TForm1& form1, QObject* parent)
    : QObject(parent), window_(window), form1_(form1), menu_(std::make_unique<QMenu>()) {
    setObjectName(QStringLiteral("TrayIcon"));
    menu_->setObjectName(QStringLiteral("TrayMenu"));
    menu_->setFont(form1_.PopupMenu1()->font());
    fillMenu();
    tray_.setContextMenu(menu_.get());
    // A modal window opening or closing blocks or frees the main window.
    form1_.installEventFilter(this);
    connect(menu_.get(), &QMenu::aboutToShow, this, &TrayIcon::fillMenu);

    connect(&tray_, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    connect(&window_, &WindowState::changed, this, &TrayIcon::follow);
    follow();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::followCycle(MeasurementCycle& cycle) {
    connect(&cycle, &MeasurementCycle::sensorRestarted, this, [this] {
        // Each restart begins the minute anew, and a running timer is what follow takes as the
        // sign of lost power.
        sinceRestart_.start();
        follow();
    });
}

void TrayIcon::follow() {
    // Until the thermometer is on screen its cells hold no reading yet.
    const TrayPicture wanted{window_.mainWindowShown() ? window_.cellsText() : QString(),
                             window_.panelColour()};
    // drawn_ covers the first call, when the wanted picture may equal the initial shown_ and would
    // otherwise not be set.
    if (!drawn_ || wanted != shown_) {
        shown_ = wanted;
        drawn_ = true;
        tray_.setIcon(iconOf(shown_));
    }
    // A minute without a restart: the supply holds again.
    if (sinceRestart_.isValid() && sinceRestart_.elapsed() > 60'000) sinceRestart_.invalidate();
    const StationStatus status = window_.status();
    // The tray's menu is the window's: the first start's hint holds here too.
    const bool noPort = status.wantedPort == 0 && status.heldPort == 0;
    QString tip =
        noPort
            ? TForm1::noPortChosenText()
            : trayToolTip(status.heldPort, status.shown, status.measuring, sinceRestart_.isValid(),
                          window_.outputPath().isEmpty() ? QString() : weatherProblem_);
    // Another port's range would pass for this one's; none while no port
    // is held (an adapter away) keeps the day's.
    const std::int32_t held = status.heldPort;
    // A range from port 2 is shown while port 2 or none is held, and left out while port 3 is.
    if (const std::optional<DayRange> today = alerts_ ? alerts_->today() : std::nullopt;
        today && (held == 0 || held == today->port))
        tip += QLatin1Char('\n') + todayRangeLine(today);
    if (tray_.toolTip() != tip) tray_.setToolTip(tip);
    // The icon appears last, with picture and tooltip already set, and waits for the main window.
    if (window_.mainWindowShown() && !tray_.isVisible()) tray_.show();
}

void TrayIcon::followWeatherFile(const MeasurementCycle& cycle) {
    connect(&cycle, &MeasurementCycle::weatherFileFailed, this,
            [this](const IoError& error) { setWeatherFileProblem(error.boxText()); });
    // A successful write clears the text of an earlier failure.
    connect(&cycle, &MeasurementCycle::weatherFileWritten, this,
            [this] { setWeatherFileProblem(QString()); });
}

void TrayIcon::followToday(const StationAlerts& alerts) {
    // Only the address is kept and follow reads through it on later updates, so the alerts must
    // outlive those updates.
    alerts_ = &alerts;
    connect(&alerts, &StationAlerts::todayChanged, this, &TrayIcon::follow);
    follow();
}

void TrayIcon::setWeatherFileProblem(const QString& problem) {
    // A failure repeated with the same text changes nothing and needs no update.
    if (problem == weatherProblem_) return;
    weatherProblem_ = problem;
    follow();
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        raiseThermometer();
}

void TrayIcon::raiseThermometer() {
    // Before the program has placed and shown it, there is nothing to bring
    // up; showing it early would put it where the settings do not want it.
    if (!window_.mainWindowShown()) return;
    if (form1_.isMinimized())
        form1_.showNormal();
    else
        form1_.show();
    form1_.raise();
    // A modal window blocks the thermometer, so it is raised after it, to lie on top, and gets the
    // activation instead.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
        form1_.activateWindow();
        return;
    }
    if (modal->isMinimized()) modal->showNormal();
    modal->raise();
    modal->activateWindow();
}

void TrayIcon::fillMenu() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == &form1_) modal = nullptr;
    // menuFilled_ lets the first call through even with no modal window, when the comparison alone
    // could take the empty menu for a filled one.
    if (menuFilled_ && modal == menuModal_) return;
    menuFilled_ = true;
    menuModal_ = modal;
    // The window's actions stay the window's: clearing only takes them out.
    menu_->clear();
    if (!modal) {
        menu_->addActions(form1_.PopupMenu1()->actions());
        return;
    }
    // This action belongs to the menu, unlike the window's, so the next clear deletes it.
    QAction* bringUp = menu_->addAction(tr("Show %1").arg(modal->windowTitle()));
    bringUp->setObjectName(QStringLiteral("ShowModalWindow"));
    connect(bringUp, &QAction::triggered, this, &TrayIcon::raiseThermometer);
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &form1_ &&
        (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked))
        fillMenu();
    // The event is only observed; the main window still receives it.
    return QObject::eventFilter(watched, event);
}

}  // namespace thermo
