#include "ui/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace thermo {

namespace {

// The windows' fixed layouts were drawn for a face whose letters average
// 5.6 pixels across at 11 pixels high. Desktop faces are mostly wider
// (DejaVu Sans: 6.8), which would run labels into the fields beside them, so
// a wider face is narrowed to that width; a narrower one is left as it is.
constexpr double kLayoutLetterWidthPerPixel = 5.6 / 11.0;

int stretchToFit(const QFont& font) {
    static const QString letters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const double average = QFontMetricsF(font).horizontalAdvance(letters) / letters.size();
    const double wanted = kLayoutLetterWidthPerPixel * font.pixelSize();
    if (average <= wanted) return 100;
    return std::clamp(static_cast<int>(std::floor(100.0 * wanted / average)), 60, 100);
}

}  // namespace

QFont textFont(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setStretch(stretchToFit(font));
    return font;
}

QFont boldDisplayFont(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

}  // namespace thermo
