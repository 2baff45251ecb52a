/*
 * Decodes a JPEG held in memory into a QImage with libjpeg-turbo. The header is read first, so
 * that size and colour space are checked before memory is allocated for the pixels; each failure
 * returns an empty image with a text that says why.
 */
#include "ui/assets/jpeg_picture.h"

#include <turbojpeg.h>

#include <memory>

namespace thermo {
namespace {

// Frees the decoder on each way out of decodeJpeg(), early returns included.
struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

JpegPicture failure(const QString& error) { return JpegPicture{QImage(), error}; }

QString reason(tjhandle handle) { return QString::fromLocal8Bit(tjGetErrorStr2(handle)); }

}  // namespace

JpegPicture decodeJpeg(QByteArrayView jpeg) {
    if (jpeg.isEmpty()) return failure(QStringLiteral("No JPEG data."));

    TjHandle handle(tjInitDecompress());
    if (!handle)
        return failure(QStringLiteral("Cannot start the JPEG decoder: %1").arg(reason(nullptr)));

    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes, size, &width, &height, &subsampling,
                            &colorspace) != 0) {
        return failure(QStringLiteral("Not a readable JPEG image: %1").arg(reason(handle.get())));
    }
    // Multiplied in 64 bits, since 65535 x 65535 would overflow an int and could slip under the
    // limit.
    if (width <= 0 || height <= 0 || qint64{width} * height > kMaxJpegPixels) {
        return failure(
            QStringLiteral("JPEG image of %1 x %2 pixels is too large.").arg(width).arg(height));
    }

    const bool grey = colorspace == TJCS_GRAY;
    QImage image(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull()) {
        return failure(
            QStringLiteral("Not enough memory for a %1 x %2 JPEG image.").arg(width).arg(height));
    }
    // Warnings from libjpeg-turbo mean damaged data (a premature end, a
    // corrupt segment): the rest of such an image would be invented, so stop.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS | TJFLAG_ACCURATEDCT;
    // The row length is passed explicitly because QImage pads rows to 4 bytes: 750 RGB pixels take
    // 2250 bytes, but the next row starts at 2252.
    if (tjDecompress2(handle.get(), bytes, size, image.bits(), width,
                      static_cast<int>(image.bytesPerLine()), height, grey ? TJPF_GRAY : TJPF_RGB,
                      flags) != 0) {
        return failure(
            QStringLiteral("Damaged or truncated JPEG image: %1").arg(reason(handle.get())));
    }
    return JpegPicture{std::move(image), QString()};
}

}  // namespace thermo
