#include "ui/beside_thermometer.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "ui/screen_placement.h"

namespace thermo {

namespace {

// Before the window manager has framed a window its frame is its client
// area; the frame it is about to get is reckoned with.
constexpr int kAssumedTitleHeight = 30;
constexpr int kAssumedBorder = 4;

QRect expectedFrame(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    if (frame != window->geometry()) return frame;
    return frame.adjusted(-kAssumedBorder, -kAssumedTitleHeight, kAssumedBorder, kAssumedBorder);
}

bool isPlacedWindow(const QWidget* widget, const QWidget* thermometer) {
    if (!widget->isWindow() || widget == thermometer) return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Dialog || type == Qt::Window || type == Qt::Sheet;
}

}  // namespace

BesideThermometer::BesideThermometer(QWidget* thermometer, QObject* parent)
    : QObject(parent), thermometer_(thermometer) {
    qApp->installEventFilter(this);
}

BesideThermometer::~BesideThermometer() {
    if (qApp) qApp->removeEventFilter(this);
}

void BesideThermometer::place(QWidget* window) const {
    if (!thermometer_ || !thermometer_->isVisible() || !window->isVisible()) return;
    const QRect own = thermometer_->frameGeometry();
    const QRect frame = expectedFrame(window);
    if (!frame.intersects(own)) return;
    const QScreen* screen = thermometer_->screen();
    if (!screen) return;
    const QPoint at = besidePosition(own, frame.size(), screen->availableGeometry());
    // A top level's position is its frame's top left.
    window->move(at);
}

bool BesideThermometer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (isPlacedWindow(widget, thermometer_)) {
            // After the window's own showEvent has sized and placed it.
            QPointer<QWidget> shown(widget);
            QTimer::singleShot(0, this, [this, shown] {
                if (shown) place(shown);
            });
        }
    }
    return false;
}

}  // namespace thermo
