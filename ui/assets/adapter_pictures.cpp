/*
 * Finds a built-in adapter picture by number and decodes it, returning either an image or an error
 * text.
 */
#include "ui/assets/adapter_pictures.h"

#include <QFile>

namespace thermo {

QString adapterPicturePath(int number) {
    // The only range check: loadAdapterPicture() takes the empty path to mean that there is no
    // such picture.
    if (number != 1 && number != 2) return QString();
    return QStringLiteral(":/pictures/adapter%1.jpg").arg(number);
}

JpegPicture loadAdapterPicture(int number) {
    const QString path = adapterPicturePath(number);
    if (path.isEmpty()) {
        return JpegPicture{QImage(), QStringLiteral("There is no adapter picture %1.").arg(number)};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return JpegPicture{QImage(),
                           QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())};
    }
    JpegPicture picture = decodeJpeg(file.readAll());
    // The decoder knows only bytes, so the path is added here.
    if (!picture.ok()) picture.error = QStringLiteral("%1: %2").arg(path, picture.error);
    return picture;
}

}  // namespace thermo
