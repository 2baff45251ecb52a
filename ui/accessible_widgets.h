#pragma once
// Widgets that assistive tools (screen readers, through AT-SPI) see other
// than their looks suggest. The thermometer's reading is drawn as five big
// one-character cells and a "°C" label; read out one by one they make no
// sense, so the panel that holds them is one piece of text to those tools,
// and the cells are not there at all.

#include <QAccessible>
#include <QFrame>
#include <QLabel>

namespace thermo {

// A panel that assistive tools see as one static text, its accessible name
// and description, with nothing inside it.
class AccessibleTextPanel final : public QFrame {
    Q_OBJECT
  public:
    using QFrame::QFrame;
};

// A label assistive tools do not see: its text is part of an
// AccessibleTextPanel's name.
class UnannouncedLabel final : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
};

// Gives `widget` this role to assistive tools instead of the one Qt would
// guess (a plain QWidget shown as a window reads as a "filler").
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// Makes the above known to Qt's accessibility; once is enough, later calls
// do nothing.
void installAccessibleWidgets();

}  // namespace thermo
