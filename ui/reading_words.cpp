#include "ui/reading_words.h"

#include "ui/tray_icon_picture.h"

namespace thermo {

std::optional<QString> readingWithUnit(const QString& cells) {
    if (trayPictureKind(cells) != TrayPictureKind::Reading) return std::nullopt;
    return cells.trimmed() + QStringLiteral(" °C");
}

}  // namespace thermo
