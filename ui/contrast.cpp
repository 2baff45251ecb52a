/*
 * Measures the contrast of two colours from their luminance, and picks dark or light and the more
 * legible of two colours by that one measure.
 */
#include "ui/contrast.h"

#include <cmath>

namespace thermo {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps black from dividing by zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDark(const QColor& colour) {
    return contrastRatio(colour, Qt::white) > contrastRatio(colour, Qt::black);
}

QColor legibleOn(const QColor& background, const QColor& preferred, const QColor& alternative) {
    const double wanted = contrastRatio(background, preferred);
    if (wanted >= kLegibleContrast) return preferred;
    // On a tie the preferred colour stays.
    return contrastRatio(background, alternative) > wanted ? alternative : preferred;
}

}  // namespace thermo
