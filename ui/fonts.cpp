#include "ui/fonts.h"

#include <QFontDatabase>

namespace thermo::ui {

QFont textFont(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

QFont boldDisplayFont(int pixels) {
    QFont font = textFont(pixels);
    font.setBold(true);
    return font;
}

}  // namespace thermo::ui
