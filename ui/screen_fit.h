#pragma once
// Windows kept whole on the screen they open on. At a large scale factor
// (QT_SCALE_FACTOR=2 on a 1280 x 800 screen leaves 640 x 400 of Qt's
// pixels) a remembered position or size, or a dialog's fixed layout, would
// run off the screen and take its buttons with it.

#include <QRect>
#include <QSize>

class QWidget;

namespace thermo {

// What the window manager adds around a window not yet shown (its real
// frame is known only once it is): a title bar and thin borders.
inline constexpr QSize kAssumedFrame{12, 40};

// `client` (the window's own area, in screen coordinates) moved, and where
// `resizable` shrunk, so that it and its frame (`frame` more across and
// down, the title bar's share above) lie inside `available`. A window
// larger than the area keeps its size and its top left corner there.
QRect fittedClient(const QRect& client, const QSize& frame, const QRect& available, bool resizable);

// How much a fixed layout of `layout` must be scaled down (at most 1) so
// that it and its frame fit `available`.
double fittingScale(const QSize& layout, const QSize& frame, const QRect& available);

// The area `widget` opens on: the available area of its own screen, or of
// its parent's, or the primary screen's.
QRect availableAreaFor(const QWidget* widget);

// The frame around `widget` as the window manager draws it, or
// kAssumedFrame before it has been shown.
QSize frameOf(const QWidget* widget);

// `widget` (a top-level window) moved, and where `resizable` shrunk, onto
// its screen as fittedClient says.
void fitOnScreen(QWidget* widget, bool resizable);

}  // namespace thermo
