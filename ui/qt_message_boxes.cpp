#include "ui/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace thermo {

QtMessageBoxes::~QtMessageBoxes() {
    if (waiting_) QApplication::restoreOverrideCursor();
}

void QtMessageBoxes::showError(const QString& caption, const QString& text, const QString& detail) {
    // The program logs every box's text before it is shown, so nothing is
    // lost when no box may open any more.
    if (closed_) return;
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = mainWindow_;

    // The hourglass would sit over a box that waits for the user.
    const bool wasWaiting = waiting_;
    if (wasWaiting) setWaitCursor(false);

    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    if (!detail.isEmpty()) box.setInformativeText(detail);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    open_.emplace_back(&box);
    box.exec();
    std::erase_if(open_, [&box](const QPointer<QWidget>& shown) { return shown == &box; });

    if (wasWaiting) setWaitCursor(true);
}

void QtMessageBoxes::closeAll() {
    closed_ = true;
    for (const QPointer<QWidget>& box : open_) {
        if (auto* dialog = qobject_cast<QDialog*>(box.data())) dialog->done(QDialog::Rejected);
    }
}

void QtMessageBoxes::setWaitCursor(bool wait) {
    if (wait == waiting_) return;
    waiting_ = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

}  // namespace thermo
