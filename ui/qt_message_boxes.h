#pragma once
// The error boxes and the wait cursor on Qt: a QMessageBox with the critical
// icon and one "OK", over whatever modal window is open (else the main
// window), and QApplication's override cursor for the hourglass. The box runs
// its own event loop, so ticks and notices go on while it is open; the cursor
// is the normal one for as long as it is shown. closeAll() closes the boxes
// on screen, and later ones open no box (their text is in the log).

#include <QPointer>
#include <QWidget>
#include <vector>

#include "state/message_boxes.h"

namespace thermo {

class QtMessageBoxes final : public MessageBoxes {
  public:
    QtMessageBoxes() = default;
    ~QtMessageBoxes() override;
    QtMessageBoxes(const QtMessageBoxes&) = delete;
    QtMessageBoxes& operator=(const QtMessageBoxes&) = delete;

    // The window boxes stand over when no modal window is open.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    void showError(const QString& caption, const QString& text,
                   const QString& detail = QString()) override;
    void setWaitCursor(bool wait) override;
    void closeAll() override;

  private:
    QPointer<QWidget> mainWindow_;
    std::vector<QPointer<QWidget>> open_;
    bool closed_ = false;
    bool waiting_ = false;
};

}  // namespace thermo
