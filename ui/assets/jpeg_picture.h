#pragma once
// Decoding JPEG bytes into a QImage with libjpeg-turbo, so showing a picture
// does not depend on Qt's image-format plugins being installed.

#include <QByteArrayView>
#include <QImage>
#include <QString>

namespace thermo {

// A decoded picture, or the reason there is none: exactly one of the two is set.
struct JpegPicture {
    QImage image;   // null when decoding failed
    QString error;  // empty when decoding succeeded; one line for people

    bool ok() const { return !image.isNull(); }
};

// Pictures larger than this many pixels are refused before any memory is
// taken for them, so a damaged or hostile header cannot claim gigabytes.
inline constexpr qint64 kMaxJpegPixels = qint64{64} * 1024 * 1024;

// Decodes one complete JPEG (baseline or progressive) held in memory.
// A grey-scale JPEG gives a QImage::Format_Grayscale8 image, any other colour
// space QImage::Format_RGB888. Empty, corrupt or truncated data, or data that
// libjpeg-turbo would only decode with a warning, gives an error and a null
// image; nothing is half-decoded.
JpegPicture decodeJpeg(QByteArrayView jpeg);

}  // namespace thermo
