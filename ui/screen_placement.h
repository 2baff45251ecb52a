#pragma once
// Where the thermometer opens. A position saved on another screen layout
// (a monitor unplugged, a smaller resolution, another scale factor) can leave
// the small window where no one reaches it; it has no frame of its own the
// window manager could offer to move it back.
//
// Positions are Qt's device-independent pixels, the same at every scale
// factor.

#include <QList>
#include <QPoint>
#include <QRect>

namespace thermo {

// Of the caption bar, at least its whole height and this much of its width
// must lie on the available area for the user to drag the window.
constexpr int kReachableCaptionWidth = 40;

// `window` where it would open, `caption` the caption bar's rectangle in the
// same coordinates, `available` each screen's area free of panels. The
// window's top left as given when the caption bar can be reached there;
// otherwise the nearest top left that puts the whole window on the screen
// nearest to it (its top left corner at the screen's when it is larger).
QPoint reachablePosition(const QRect& window, const QRect& caption, const QList<QRect>& available);

// Between the thermometer and a dialog or box placed beside it.
constexpr int kBesideGap = 8;

// Where a window of frame size `frame` opens beside the thermometer (its
// frame `thermometer`) on the screen area `available`, never covering it:
// to its right, top edges level; else to its left, below, above, whichever
// first fits whole; when none does, the side with the most room, kept on
// the area as far as it goes.
QPoint besidePosition(const QRect& thermometer, const QSize& frame, const QRect& available);

}  // namespace thermo
