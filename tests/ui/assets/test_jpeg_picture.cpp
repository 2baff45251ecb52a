/*
 * Round-trips small test images through TurboJPEG and decodeJpeg, then feeds decodeJpeg broken
 * input. testPattern draws an image, encode compresses it at quality 100, and maxDifference
 * compares the decoded pixels with the source. The damage cases start from one good JPEG, where
 * needed find a segment with findSegment or frameHeader, and cut or patch bytes at fixed offsets
 * from its 0xFF; decodeJpeg must answer with a null image and a message. The last tests try all
 * shorter prefixes and a frame that claims a huge size.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/ui/assets/jpeg_markers.h"
#include "ui/assets/jpeg_picture.h"

namespace thermo {
namespace {

using test::findSegment;
using test::frameHeader;

// An odd size on purpose: rows of 61 RGB pixels are not 4-byte aligned in a
// QImage, and 37 rows end in a partial block.
constexpr int kWidth = 61;
constexpr int kHeight = 37;

// Smooth gradients survive JPEG almost unchanged, so decoded pixels can be
// compared with the source.
QImage testPattern(bool grey) {
    QImage image(kWidth, kHeight, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            if (grey) {
                // The largest value is 40 + 120 + 72 = 232, so nothing wraps in a byte.
                row[x] = static_cast<uchar>(40 + 2 * x + 2 * y);
            } else {
                // The channels stay within a byte as well: red 30 to 210, green 200 down to 56,
                // blue 90 to 186.
                row[3 * x] = static_cast<uchar>(30 + 3 * x);
                row[3 * x + 1] = static_cast<uchar>(200 - 4 * y);
                row[3 * x + 2] = static_cast<uchar>(90 + x + y);
            }
        }
    }
    return image;
}

// bytesPerLine is passed as the pitch because a QImage pads its rows: 61 RGB pixels take 183 bytes
// in a row of 184. TurboJPEG allocates the output, so it is copied into the QByteArray before
// tjFree releases it.
QByteArray encode(const QImage& image, int subsampling, int flags) {
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const int rc = tjCompress2(handle.get(), image.constBits(), image.width(),
                               static_cast<int>(image.bytesPerLine()), image.height(),
                               grey ? TJPF_GRAY : TJPF_RGB, &out, &size, subsampling, 100, flags);
    EXPECT_EQ(rc, 0) << tjGetErrorStr2(handle.get());
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    tjFree(out);
    return bytes;
}

// Compares pixel bytes only and leaves out the padding at the end of a row, which holds no picture
// data. b must have a's format and at least its size.
int maxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    const int rowBytes = a.width() * (a.format() == QImage::Format_Grayscale8 ? 1 : 3);
    for (int y = 0; y < a.height(); ++y) {
        for (int i = 0; i < rowBytes; ++i) {
            worst = std::max(worst, std::abs(a.constScanLine(y)[i] - b.constScanLine(y)[i]));
        }
    }
    return worst;
}

struct EncodingCase {
    const char* name;
    bool grey;
    int subsampling;
    int flags;
    std::uint8_t frameMarker;
    QImage::Format format;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class DecodeEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(DecodeEncoding, GivesTheEncodedPixelsInTheMatchingFormat) {
    const EncodingCase& c = GetParam();
    const QImage source = testPattern(c.grey);
    const QByteArray jpeg = encode(source, c.subsampling, c.flags);
    // With no frame found, value_or yields marker 0, which matches no case, so the assertion fails
    // instead of reading an empty optional.
    ASSERT_EQ(frameHeader(jpeg).value_or(test::JpegSegment{}).marker, c.frameMarker);

    const JpegPicture picture = decodeJpeg(jpeg);
    ASSERT_TRUE(picture.ok()) << picture.error.toStdString();
    EXPECT_TRUE(picture.error.isEmpty());
    EXPECT_EQ(picture.image.size(), source.size());
    EXPECT_EQ(picture.image.format(), c.format);
    // Quality 100: only rounding and, for 4:2:0, chroma averaging remain.
    EXPECT_LE(maxDifference(picture.image, source), c.subsampling == TJSAMP_420 ? 12 : 4);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, DecodeEncoding,
    testing::Values(EncodingCase{"baseline_444", false, TJSAMP_444, 0, 0xC0, QImage::Format_RGB888},
                    EncodingCase{"baseline_420", false, TJSAMP_420, 0, 0xC0, QImage::Format_RGB888},
                    EncodingCase{"progressive", false, TJSAMP_444, TJFLAG_PROGRESSIVE, 0xC2,
                                 QImage::Format_RGB888},
                    EncodingCase{"grey", true, TJSAMP_GRAY, 0, 0xC0, QImage::Format_Grayscale8}),
    [](const testing::TestParamInfo<EncodingCase>& param_info) {
        // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
        // underscores.
        return std::string(param_info.param.name);
    });

// Each case spoils a good JPEG in one way; all must be refused with a message.
struct DamageCase {
    const char* name;
    std::function<QByteArray(QByteArray)> damage;
};

// Returns void because ASSERT_LT needs that; an offset past the end is recorded as a failure and
// leaves the bytes alone.
void patchByte(QByteArray& jpeg, qsizetype at, std::uint8_t value) {
    ASSERT_LT(at, jpeg.size());
    jpeg[at] = static_cast<char>(value);
}

const std::vector<DamageCase>& damageCases() {
    static const std::vector<DamageCase> cases = {
        {"empty", [](QByteArray) { return QByteArray(); }},
        {"not_a_jpeg", [](QByteArray) { return QByteArray("GIF89a not a JPEG at all"); }},
        {"start_marker_only", [](QByteArray j) { return j.left(2); }},
        {"cut_inside_the_header", [](QByteArray j) { return j.left(frameHeader(j)->offset + 5); }},
        {"cut_after_the_scan_header",
         [](QByteArray j) {
             const auto sos = findSegment(j, 0xDA);
             // The length field counts its own two bytes but not the marker, hence the 2 added
             // below. Three components give 6 + 2 * 3 = 12, so 14 bytes of the segment stay and no
             // scan data.
             const int length = static_cast<uchar>(j[sos->offset + 2]) << 8 |
                                static_cast<uchar>(j[sos->offset + 3]);
             return j.left(sos->offset + 2 + length);
         }},
        {"cut_in_half", [](QByteArray j) { return j.left(j.size() / 2); }},
        {"end_marker_missing", [](QByteArray j) { return j.left(j.size() - 2); }},
        {"end_marker_inside_the_scan",
         [](QByteArray j) {
             const qsizetype mid = j.size() / 2;
             patchByte(j, mid, 0xFF);
             patchByte(j, mid + 1, 0xD9);
             return j;
         }},
        {"frame_header_length_wrong",
         [](QByteArray j) {
             // Low byte of the frame's length: 8 + 3 * 3 = 17 for three components becomes 3, too
             // short for the fields that follow.
             patchByte(j, frameHeader(j)->offset + 3, 3);
             return j;
         }},
        {"huffman_table_bogus",
         [](QByteArray j) {
             // The 16 code-length counts after the table class/id byte.
             const qsizetype counts = findSegment(j, 0xC4)->offset + 5;
             // 16 counts of 255 claim 4,080 codes, while a table can hold at most 256.
             for (int i = 0; i < 16; ++i) patchByte(j, counts + i, 0xFF);
             return j;
         }},
        {"scan_names_a_missing_component",
         [](QByteArray j) {
             // Marker, length and component count take five bytes, so the first component's id
             // sits at +5.
             patchByte(j, findSegment(j, 0xDA)->offset + 5, 0x7E);
             return j;
         }},
        {"frame_of_zero_rows",
         [](QByteArray j) {
             // Height lies at +5 and +6, after marker, length and the precision byte.
             const qsizetype sof = frameHeader(j)->offset;
             patchByte(j, sof + 5, 0);
             patchByte(j, sof + 6, 0);
             return j;
         }},
    };
    return cases;
}

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DecodeDamaged : public testing::TestWithParam<DamageCase> {};

TEST_P(DecodeDamaged, IsRefusedWithAMessage) {
    const QByteArray good = encode(testPattern(false), TJSAMP_420, 0);
    // Shows that a refusal below comes from the damage and not from the starting image.
    ASSERT_TRUE(decodeJpeg(good).ok());
    const QByteArray bad = GetParam().damage(good);

    const JpegPicture picture = decodeJpeg(bad);
    EXPECT_FALSE(picture.ok());
    EXPECT_TRUE(picture.image.isNull());
    EXPECT_FALSE(picture.error.trimmed().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Damage, DecodeDamaged, testing::ValuesIn(damageCases()),
                         [](const testing::TestParamInfo<DamageCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(DecodeJpeg, EveryShorterPrefixOfAGoodImageIsRefused) {
    for (const bool progressive : {false, true}) {
        const QByteArray good =
            encode(testPattern(false), TJSAMP_420, progressive ? TJFLAG_PROGRESSIVE : 0);
        // Runs from no bytes to all but the last, which cuts the end marker in two.
        for (qsizetype n = 0; n < good.size(); ++n) {
            const JpegPicture picture = decodeJpeg(QByteArrayView(good.constData(), n));
            ASSERT_FALSE(picture.ok()) << "prefix of " << n << " of " << good.size() << " bytes"
                                       << (progressive ? " (progressive)" : "");
            ASSERT_FALSE(picture.error.isEmpty());
        }
    }
}

TEST(DecodeJpeg, HugeClaimedSizeIsRefusedBeforeDecoding) {
    QByteArray jpeg = encode(testPattern(false), TJSAMP_444, 0);
    const qsizetype sof = frameHeader(jpeg)->offset;
    // Height and width fields: 65000 x 65000 pixels, about 12 GB as RGB.
    for (const qsizetype field : {sof + 5, sof + 7}) {
        // 0xFDE8 is 65,000, high byte first.
        jpeg[field] = static_cast<char>(0xFD);
        jpeg[field + 1] = static_cast<char>(0xE8);
    }
    const JpegPicture picture = decodeJpeg(jpeg);
    EXPECT_FALSE(picture.ok());
    EXPECT_TRUE(picture.error.contains(QStringLiteral("too large"))) << picture.error.toStdString();
    EXPECT_TRUE(picture.error.contains(QStringLiteral("65000"))) << picture.error.toStdString();
}

}  // namespace
}  // namespace thermo
