#pragma once
// Error boxes that are also log lines: each box's text (and the system's
// reason below it) is written to the event log as an error, with the same
// text, before the box is shown by the boxes handed in. The headless
// program hands in boxes that show nothing, so its boxes are log lines only.
// A box that comes back with the same text is counted, not written again.

#include "state/event_log.h"
#include "state/message_boxes.h"

namespace thermo {

class LoggingBoxes final : public MessageBoxes {
  public:
    LoggingBoxes(EventLog& log, MessageBoxes& shown) : log_(log), shown_(shown) {}

    void showError(const QString& caption, const QString& text,
                   const QString& detail = QString()) override;
    void setWaitCursor(bool wait) override { shown_.setWaitCursor(wait); }
    void closeAll() override { shown_.closeAll(); }

    // One line: the text, then the reason's lines in brackets.
    static QString logLine(const QString& text, const QString& detail);

  private:
    EventLog& log_;
    MessageBoxes& shown_;
};

// Shows nothing: for a program without windows.
class NoBoxes final : public MessageBoxes {
  public:
    void showError(const QString&, const QString&, const QString& = QString()) override {}
    void setWaitCursor(bool) override {}
};

}  // namespace thermo
