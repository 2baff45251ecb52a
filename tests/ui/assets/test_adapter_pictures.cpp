/*
 * Checks the two adapter pictures in the program's resources, both as raw JPEG bytes and as
 * decoded images. resourceBytes feeds the tests that look at the file's markers or decode it a
 * second time through Qt; loadAdapterPicture gives the decoded images. Pixel tests first turn the
 * image to 8-bit grey, so their limits are grey levels from 0 to 255. The parameterized tests run
 * once for picture 1 and once for 2; the last ones cover both together and numbers that have no
 * picture.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <cstdlib>

#include "tests/ui/assets/jpeg_markers.h"
#include "ui/assets/adapter_pictures.h"

namespace thermo {
namespace {

QByteArray resourceBytes(int number) {
    // A failed open is recorded by EXPECT_TRUE but does not end the test; the caller then gets
    // empty bytes.
    QFile file(adapterPicturePath(number));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll();
}

QImage grey(const QImage& image) { return image.convertToFormat(QImage::Format_Grayscale8); }

struct Tally {
    double white = 0;  // share of pixels at least 224
    double dark = 0;   // share of pixels at most 64
    int darkest = 255;
    int brightestOfBorder = 255;
    int darkestOfBorder = 255;
};

// Counts over the grey copy, then divides by the pixel count to turn white and dark into shares:
// 2,025 dark pixels of 750 x 270 give 0.01.
Tally tally(const QImage& image) {
    const QImage g = grey(image);
    Tally t;
    qint64 white = 0;
    qint64 dark = 0;
    for (int y = 0; y < g.height(); ++y) {
        const uchar* row = g.constScanLine(y);
        for (int x = 0; x < g.width(); ++x) {
            const int v = row[x];
            white += v >= 224;
            dark += v <= 64;
            t.darkest = std::min(t.darkest, v);
            // A frame three pixels wide: in a 750-pixel row, x from 0 to 2 and from 747 to 749.
            const bool border = x < 3 || y < 3 || x >= g.width() - 3 || y >= g.height() - 3;
            if (border) t.darkestOfBorder = std::min(t.darkestOfBorder, v);
        }
    }
    const double pixels = double(g.width()) * g.height();
    t.white = white / pixels;
    t.dark = dark / pixels;
    return t;
}

class AdapterPicture : public testing::TestWithParam<int> {};

TEST_P(AdapterPicture, DecodesFromTheResourcesAtFullSize) {
    const JpegPicture picture = loadAdapterPicture(GetParam());
    ASSERT_TRUE(picture.ok()) << picture.error.toStdString();
    EXPECT_EQ(picture.image.width(), kAdapterPictureWidth);
    EXPECT_EQ(picture.image.height(), kAdapterPictureHeight);
    // Literal numbers beside the constants, so a change of the constants and the picture together
    // still fails here.
    EXPECT_EQ(picture.image.width(), 750);
    EXPECT_EQ(picture.image.height(), 270);
}

TEST_P(AdapterPicture, IsABaselineJpeg) {
    const QByteArray bytes = resourceBytes(GetParam());
    const auto frame = test::frameHeader(bytes);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->marker, 0xC0)
        << "frame marker 0x" << std::hex << int(frame->marker) << " (0xC2 would be progressive)";
    // The search goes on past other segments up to the first scan, so a progressive frame behind
    // the first one would be found too.
    EXPECT_FALSE(test::findSegment(bytes, 0xC2).has_value());
}

TEST_P(AdapterPicture, IsABlackLineDrawingOnWhite) {
    const JpegPicture picture = loadAdapterPicture(GetParam());
    ASSERT_TRUE(picture.ok()) << picture.error.toStdString();
    const Tally t = tally(picture.image);
    // White paper with thin lines and small text: most of it white, a few
    // per cent truly black, and the lines reach black, not a washed-out grey.
    EXPECT_GT(t.white, 0.85);
    EXPECT_GT(t.dark, 0.02);
    EXPECT_LT(t.dark, 0.15);
    EXPECT_LE(t.darkest, 16);
    // Nothing runs off the edge: a clear margin all round.
    EXPECT_GE(t.darkestOfBorder, 224);
}

TEST_P(AdapterPicture, MatchesAReferenceDecode) {
    const QByteArray bytes = resourceBytes(GetParam());
    const QImage reference = QImage::fromData(bytes, "JPEG");
    if (reference.isNull()) GTEST_SKIP() << "Qt's JPEG image plugin is not installed";
    const JpegPicture picture = loadAdapterPicture(GetParam());
    ASSERT_TRUE(picture.ok()) << picture.error.toStdString();
    const QImage a = grey(picture.image);
    const QImage b = grey(reference);
    // The loops index both images with a's size, so a mismatch must stop the test here.
    ASSERT_EQ(a.size(), b.size());
    qint64 total = 0;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]);
            total += d;
            worst = std::max(worst, d);
        }
    }
    // Two limits: no pixel off by more than 8 levels, and an average below half a level, which for
    // 202,500 pixels is a total under 101,250.
    EXPECT_LE(worst, 8);
    EXPECT_LT(double(total) / (double(a.width()) * a.height()), 0.5);
}

INSTANTIATE_TEST_SUITE_P(BothAdapters, AdapterPicture, testing::Values(1, 2));

TEST(AdapterPictures, AreTwoDifferentDrawings) {
    const JpegPicture one = loadAdapterPicture(1);
    const JpegPicture two = loadAdapterPicture(2);
    ASSERT_TRUE(one.ok() && two.ok());
    const QImage a = grey(one.image);
    const QImage b = grey(two.image);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]) > 128;
        }
    }
    // The switches differ; the connector, the supply and the sensor do not.
    EXPECT_GT(differing, 500);
    // For 750 x 270 the ceiling is 20,250 pixels.
    EXPECT_LT(differing, a.width() * a.height() / 10);
}

TEST(AdapterPictures, ResourcePaths) {
    EXPECT_EQ(adapterPicturePath(1), QStringLiteral(":/pictures/adapter1.jpg"));
    EXPECT_EQ(adapterPicturePath(2), QStringLiteral(":/pictures/adapter2.jpg"));
    for (const int number : {0, 3, -1}) EXPECT_TRUE(adapterPicturePath(number).isEmpty()) << number;
}

TEST(AdapterPictures, AnyOtherNumberIsAnErrorNamingIt) {
    for (const int number : {0, 3, -2}) {
        const JpegPicture picture = loadAdapterPicture(number);
        EXPECT_FALSE(picture.ok()) << number;
        EXPECT_TRUE(picture.error.contains(QString::number(number))) << picture.error.toStdString();
    }
}

}  // namespace
}  // namespace thermo
