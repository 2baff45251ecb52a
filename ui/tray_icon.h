#pragma once
// The thermometer in the desktop's tray: its picture shows the reading the
// window shows (see tray_icon_picture.h), its tooltip is the application
// title, a left click brings the thermometer up (restored if minimized,
// raised and activated) and a right click opens the thermometer's popup
// menu.
//
// The menu holds the main window's own actions, the very same objects, so a
// choice does exactly what it does from the window and Start's check mark and
// enabled state are the same in both. It is a menu of its own only so that a
// desktop's exported tray menu never takes over the window's popup.
//
// The icon appears together with the thermometer (once the main window has
// been shown) and follows the model's `changed` signal; it is drawn again
// only when the cells' text or the panel colour has changed. Create it only
// where QSystemTrayIcon::isSystemTrayAvailable(); destroy it before the main
// window.

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

#include "state/window_state.h"
#include "ui/tray_icon_picture.h"

namespace thermo::ui {

class TForm1;

class TrayIcon final : public QObject {
    Q_OBJECT
  public:
    TrayIcon(WindowState& window, TForm1& form1, QObject* parent = nullptr);
    ~TrayIcon() override;

    QSystemTrayIcon& systemTrayIcon() { return tray_; }
    QMenu* contextMenu() const { return menu_.get(); }
    // What the icon shows now.
    const TrayPicture& picture() const { return shown_; }

    // A left click: the thermometer restored, on top and active.
    void raiseThermometer();

  private:
    void follow();
    void activated(QSystemTrayIcon::ActivationReason reason);

    WindowState& window_;
    TForm1& form1_;
    // Before the tray icon, which refers to it until it is gone.
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon tray_;
    TrayPicture shown_;
    bool drawn_ = false;
};

}  // namespace thermo::ui
