#pragma once
// Colours chosen by their contrast with what they stand on, so that a
// dark desktop theme does not swallow a label drawn for a light one. The
// ratio is the one the web's accessibility guidelines use (1 to 21; text
// wants at least 4.5).

#include <QColor>

namespace thermo {

inline constexpr double kLegibleContrast = 4.5;

// The contrast ratio of two opaque colours, from their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

// Whether `colour` is dark: white text on it reads better than black.
bool isDark(const QColor& colour);

// `preferred` where it stands out from `background` by kLegibleContrast,
// else whichever of `preferred` and `alternative` stands out more.
QColor legibleOn(const QColor& background, const QColor& preferred, const QColor& alternative);

}  // namespace thermo
