#include "ui/modal_windows.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace thermo {

void closeModalWindows() {
    // Each pass closes the innermost one; a window that refuses to close
    // must not keep this going for ever.
    for (int pass = 0; pass < 32; ++pass) {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            continue;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // done() rather than reject() or close(): Setup ignores Esc's
            // reject, and its close runs the rule that restarts measuring.
            dialog->done(QDialog::Rejected);
        } else {
            modal->hide();
        }
    }
}

}  // namespace thermo
