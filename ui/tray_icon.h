#pragma once
// The thermometer in the desktop's tray: its picture shows the reading the
// window shows (see tray_icon_picture.h), its tooltip says it in words with
// the port ("COM1 21.5 °C", "COM1 no reading"), a left click brings the
// thermometer up (restored if minimized, raised and activated) and a right
// click opens the thermometer's popup menu.
//
// The menu holds the main window's own actions, the very same objects, so a
// choice does exactly what it does from the window and Start's check mark and
// enabled state are the same in both. It is a menu of its own only so that a
// desktop's exported tray menu never takes over the window's popup.
//
// While a modal window of the program is open (Setup, the circuit window, a
// box), the main window's menu cannot be opened, and the tray's offers only
// to bring that window up; a left click brings it up too.
//
// The icon appears together with the thermometer (once the main window has
// been shown) and follows the model's `changed` signal; it is drawn again
// only when the cells' text or the panel colour has changed. Create it only
// where QSystemTrayIcon::isSystemTrayAvailable(); destroy it before the main
// window.

#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cstdint>
#include <memory>
#include <optional>

#include "measure/measurement_cycle.h"
#include "state/window_state.h"
#include "station/alerts_wiring.h"
#include "ui/tray_icon_picture.h"

namespace thermo {

class TForm1;

// The tooltip for what the window shows: the held port (`port` 0: none),
// then the reading on show (`shown`) or "no reading", that the sensor keeps
// losing its supply (restarts in the last minute), and whether measuring is
// off; and, on a line of its own, why the weather file is not being written
// when it is not (`weatherProblem`, the failure's message).
QString trayToolTip(std::int32_t port, const std::optional<ShownReading>& shown, bool measuring,
                    bool losingPower = false, const QString& weatherProblem = QString());

// The tooltip's line for today's lowest and highest reading ("Today: min
// -1.2 °C, max 5.3 °C"); empty before the day's first reading.
QString todayRangeLine(const std::optional<DayRange>& today);

class TrayIcon final : public QObject {
    Q_OBJECT
  public:
    TrayIcon(WindowState& window, TForm1& form1, QObject* parent = nullptr);
    ~TrayIcon() override;
    // The tooltip also tells of the sensor's restarts this cycle sees.
    void followCycle(MeasurementCycle& cycle);

    QSystemTrayIcon& systemTrayIcon() { return tray_; }
    QMenu* contextMenu() const { return menu_.get(); }
    // What the icon shows now.
    const TrayPicture& picture() const { return shown_; }

    // A left click: the thermometer restored, on top and active, and the
    // modal window open over it, if any, above it.
    void raiseThermometer();

    // The tooltip says why the weather file is not being written while the
    // cycle's writes of it fail, until one succeeds.
    void followWeatherFile(const MeasurementCycle& cycle);
    // The tooltip ends with today's range as the alerts keep it, while it
    // is the held port's (or no port is held).
    void followToday(const StationAlerts& alerts);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();
    void setWeatherFileProblem(const QString& problem);
    // The menu for now: the window's actions, or only the way back to the
    // modal window that blocks them.
    void fillMenu();
    void activated(QSystemTrayIcon::ActivationReason reason);

    WindowState& window_;
    TForm1& form1_;
    // Before the tray icon, which refers to it until it is gone.
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon tray_;
    // When the sensor last restarted, while it is recent.
    QElapsedTimer sinceRestart_;
    TrayPicture shown_;
    bool drawn_ = false;
    // The modal window the menu was filled for; none: the window's actions.
    QPointer<QWidget> menuModal_;
    bool menuFilled_ = false;
    QString weatherProblem_;
    const StationAlerts* alerts_ = nullptr;
};

}  // namespace thermo
