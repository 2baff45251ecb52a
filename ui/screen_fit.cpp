/*
 * Works on the outer rectangle, client area plus frame, and converts back to client coordinates at
 * the end. fitOnScreen gathers the screen area and frame size, lets fittedClient do the
 * arithmetic, then resizes before it moves. fittingScale stands apart and only computes a factor.
 */
#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace thermo {

namespace {

// With start 600, length 200 and an area of 640 from 0, last is 440 and so is the result. The
// early return also keeps std::clamp from getting a lower bound above its upper one, which is
// undefined.
int placed(int start, int length, int areaStart, int areaLength) {
    const int last = areaStart + areaLength - length;
    if (last < areaStart) return areaStart;
    return std::clamp(start, areaStart, last);
}

}  // namespace

QRect fittedClient(const QRect& client, const QSize& frame, const QRect& available,
                   bool resizable) {
    QSize size = client.size();
    if (resizable) size = size.boundedTo(available.size() - frame).expandedTo(QSize(1, 1));
    // The title bar takes most of the frame's height, above the client.
    const int side = frame.width() / 2;
    // A 12 x 40 frame gives 6 at each side and at the bottom, leaving 34 above.
    const int top = frame.height() - side;
    const int x =
        placed(client.x() - side, size.width() + frame.width(), available.x(), available.width());
    const int y =
        placed(client.y() - top, size.height() + frame.height(), available.y(), available.height());
    return QRect(QPoint(x + side, y + top), size);
}

double fittingScale(const QSize& layout, const QSize& frame, const QRect& available) {
    if (layout.isEmpty()) return 1.0;
    const double across = static_cast<double>(available.width() - frame.width()) / layout.width();
    const double down = static_cast<double>(available.height() - frame.height()) / layout.height();
    // An 800 x 600 layout with a 12 x 40 frame on 640 x 400 gives 0.785 across and 0.6 down, so
    // 0.6. The floor keeps the factor positive when the frame outgrows the area.
    return std::clamp(std::min(across, down), 0.1, 1.0);
}

QRect availableAreaFor(const QWidget* widget) {
    const QScreen* screen = nullptr;
    if (widget->parentWidget() && widget->parentWidget()->isVisible())
        screen = widget->parentWidget()->screen();
    if (!screen) screen = widget->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize frameOf(const QWidget* widget) {
    if (!widget->isVisible()) return kAssumedFrame;
    const QSize extra = widget->frameGeometry().size() - widget->geometry().size();
    // Zero in either direction counts as empty, so a frameless window gets the assumed frame too.
    return extra.isEmpty() ? kAssumedFrame : extra;
}

void fitOnScreen(QWidget* widget, bool resizable) {
    const QRect available = availableAreaFor(widget);
    if (available.isEmpty()) return;
    const QSize frame = frameOf(widget);
    // pos() and move() are the frame's, which is known only once shown.
    const QPoint clientInFrame =
        widget->isVisible() && widget->geometry().topLeft() != widget->pos()
            ? widget->geometry().topLeft() - widget->pos()
            : QPoint(frame.width() / 2, frame.height() - frame.width() / 2);
    const QRect client(widget->pos() + clientInFrame, widget->size());
    const QRect fitted = fittedClient(client, frame, available, resizable);
    if (fitted.size() != widget->size()) widget->resize(fitted.size());
    const QPoint framePos = fitted.topLeft() - clientInFrame;
    if (framePos != widget->pos()) widget->move(framePos);
}

}  // namespace thermo
