#include "ui/tray_icon.h"

#include <QIcon>
#include <QPixmap>

#include "ui/main_window.h"

namespace thermo::ui {

namespace {

QIcon iconOf(const TrayPicture& picture) {
    QIcon icon;
    for (const int size : kTrayPictureSizes)
        icon.addPixmap(QPixmap::fromImage(trayPictureImage(picture, size)));
    return icon;
}

}  // namespace

TrayIcon::TrayIcon(WindowState& window, TForm1& form1, QObject* parent)
    : QObject(parent), window_(window), form1_(form1), menu_(std::make_unique<QMenu>()) {
    setObjectName(QStringLiteral("TrayIcon"));
    menu_->setObjectName(QStringLiteral("TrayMenu"));
    menu_->setFont(form1_.PopupMenu1()->font());
    menu_->addActions(form1_.PopupMenu1()->actions());
    tray_.setContextMenu(menu_.get());

    connect(&tray_, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    connect(&window_, &WindowState::changed, this, &TrayIcon::follow);
    follow();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::follow() {
    // Until the thermometer is on screen its cells hold no reading yet.
    const TrayPicture wanted{window_.mainWindowShown() ? window_.cellsText() : QString(),
                             window_.panelColour()};
    if (!drawn_ || wanted != shown_) {
        shown_ = wanted;
        drawn_ = true;
        tray_.setIcon(iconOf(shown_));
    }
    if (tray_.toolTip() != window_.applicationTitle()) tray_.setToolTip(window_.applicationTitle());
    if (window_.mainWindowShown() && !tray_.isVisible()) tray_.show();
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
    form1_.activateWindow();
}

}  // namespace thermo::ui
