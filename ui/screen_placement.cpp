/*
 * Pure geometry on rectangles, with no widget touched and no state kept. reachablePosition leaves
 * a position alone while the caption can be grabbed, and otherwise picks a screen and clamps the
 * window onto it; besidePosition tries four sides in turn. Both rely on clampedStart, which falls
 * back to the area's start when the window is too long.
 */
#include "ui/screen_placement.h"

#include <algorithm>
#include <limits>

namespace thermo {

namespace {

// One screen must show enough by itself; parts on two screens are not added up. A caption narrower
// than the constant has to show its full width.
bool captionReachable(const QRect& caption, const QList<QRect>& available) {
    return std::any_of(available.begin(), available.end(), [&](const QRect& area) {
        const QRect shown = caption.intersected(area);
        return shown.height() >= caption.height() &&
               shown.width() >= std::min(kReachableCaptionWidth, caption.width());
    });
}

// Squared distance between the two rectangles; 0 when they overlap.
long long gap(const QRect& a, const QRect& b) {
    // right() is the last pixel inside, so rectangles that merely touch side by side are 1 apart,
    // not 0.
    const long long dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const long long dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return dx * dx + dy * dy;
}

int clampedStart(int start, int length, int areaStart, int areaLength) {
    const int last = areaStart + areaLength - length;
    if (last < areaStart) return areaStart;
    return std::clamp(start, areaStart, last);
}

}  // namespace

QPoint reachablePosition(const QRect& window, const QRect& caption, const QList<QRect>& available) {
    if (available.isEmpty() || captionReachable(caption, available)) return window.topLeft();
    const QRect* nearest = nullptr;
    long long best = std::numeric_limits<long long>::max();
    long long bestOverlap = -1;
    for (const QRect& area : available) {
        const long long distance = gap(window, area);
        const QRect common = window.intersected(area);
        const long long overlap = static_cast<long long>(common.width()) * common.height();
        // Screens that overlap the window all have distance 0, and then the larger shared area
        // decides; on a full tie the earlier screen stays.
        if (distance < best || (distance == best && overlap > bestOverlap)) {
            best = distance;
            bestOverlap = overlap;
            nearest = &area;
        }
    }
    return {clampedStart(window.x(), window.width(), nearest->x(), nearest->width()),
            clampedStart(window.y(), window.height(), nearest->y(), nearest->height())};
}

QPoint besidePosition(const QRect& thermometer, const QSize& frame, const QRect& available) {
    const int w = frame.width();
    const int h = frame.height();
    const int levelY = clampedStart(thermometer.top(), h, available.y(), available.height());
    const int levelX = clampedStart(thermometer.left(), w, available.x(), available.width());
    struct Side {
        QPoint at;
        int room;  // how much of the frame's depth fits on that side
    };
    // The order is the preference. For a thermometer 200 wide at x 100, right() is 299 and the
    // right side starts at 308; an area ending at 640 leaves 332 there, enough for a dialog 300
    // wide.
    const Side sides[] = {
        {{thermometer.right() + 1 + kBesideGap, levelY},
         available.right() + 1 - (thermometer.right() + 1 + kBesideGap)},
        {{thermometer.left() - kBesideGap - w, levelY},
         thermometer.left() - kBesideGap - available.left()},
        {{levelX, thermometer.bottom() + 1 + kBesideGap},
         available.bottom() + 1 - (thermometer.bottom() + 1 + kBesideGap)},
        {{levelX, thermometer.top() - kBesideGap - h},
         thermometer.top() - kBesideGap - available.top()},
    };
    const int needs[] = {w, w, h, h};
    for (int i = 0; i < 4; ++i)
        if (sides[i].room >= needs[i]) return sides[i].at;
    // Nowhere whole: the side with the most room, on the area.
    int best = 0;
    // Room less need compares the shortfalls: 250 for 300 (-50) beats 320 for 400 (-80).
    for (int i = 1; i < 4; ++i)
        if (sides[i].room - needs[i] > sides[best].room - needs[best]) best = i;
    return {clampedStart(sides[best].at.x(), w, available.x(), available.width()),
            clampedStart(sides[best].at.y(), h, available.y(), available.height())};
}

}  // namespace thermo
