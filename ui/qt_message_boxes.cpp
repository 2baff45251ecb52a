#include "ui/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace thermo::ui {

QtMessageBoxes::~QtMessageBoxes() {
    if (waiting_) QApplication::restoreOverrideCursor();
}

void QtMessageBoxes::showError(const QString& caption, const QString& text, const QString& detail) {
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = mainWindow_;

    // The hourglass would sit over a box that waits for the user.
    const bool wasWaiting = waiting_;
    if (wasWaiting) setWaitCursor(false);

    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    if (!detail.isEmpty()) box.setInformativeText(detail);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();

    if (wasWaiting) setWaitCursor(true);
}

void QtMessageBoxes::setWaitCursor(bool wait) {
    if (wait == waiting_) return;
    waiting_ = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

}  // namespace thermo::ui
