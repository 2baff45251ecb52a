#pragma once
// How the logic talks to the user without knowing about windows: modal error
// boxes and the application-wide wait cursor. The program's implementation
// shows a QMessageBox (critical icon, one "OK") and runs its nested event
// loop, so ticks, timers and broadcast notices go on being handled while a
// box is open; tests record the calls instead.

#include <QString>

namespace thermo {

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    // Shows a modal error box and returns when the user has closed it. The
    // cursor is the normal one while it is shown. `detail`, when not empty,
    // is the system's reason, shown below the text.
    virtual void showError(const QString& caption, const QString& text,
                           const QString& detail = QString()) = 0;
    // The hourglass over the whole application, or the normal cursor again.
    virtual void setWaitCursor(bool wait) = 0;
    // The program is ending without anyone to press OK (a termination
    // signal): boxes on screen are closed, and from now on showError returns
    // at once (the log keeps its text).
    virtual void closeAll() {}
};

}  // namespace thermo
