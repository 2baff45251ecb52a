#pragma once
// Every dialog, box and window of this copy opens beside its own
// thermometer, never over it: with several copies on one desktop each
// one's Setup or error box is seen to belong to its own reading, and the
// reading stays in sight while a box waits for its OK. A window that opens
// clear of the thermometer (where the user or the settings put it) stays
// where it is; one that would cover it is moved beside it
// (screen_placement.h's besidePosition) on the thermometer's screen.
//
// Installed once on the application; the popup menu, tooltips and the tray
// are not windows it moves.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace thermo {

class BesideThermometer final : public QObject {
    Q_OBJECT
  public:
    explicit BesideThermometer(QWidget* thermometer, QObject* parent = nullptr);
    ~BesideThermometer() override;

    // `window` moved beside the thermometer when its frame covers it.
    void place(QWidget* window) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> thermometer_;
};

}  // namespace thermo
