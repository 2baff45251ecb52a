#pragma once
// Walks the marker segments of a JPEG file up to its first scan, so tests can
// find a header segment (frame, Huffman tables, scan) and check or patch it
// without a decoder.

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace thermo::test {

struct JpegSegment {
    std::uint8_t marker = 0;  // the byte after 0xFF, e.g. 0xC0 for SOF0
    qsizetype offset = 0;     // index of the marker's 0xFF; its length field follows at +2
};

inline bool isFrameMarker(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// The first segment before or at the first scan (SOS, 0xDA) that `wanted`
// accepts, or nothing when there is none or the header is malformed.
template <typename Wanted>
std::optional<JpegSegment> findSegmentIf(const QByteArray& jpeg, Wanted wanted) {
    auto at = [&](qsizetype i) { return static_cast<std::uint8_t>(jpeg.at(i)); };
    if (jpeg.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
    qsizetype i = 2;
    while (i + 3 < jpeg.size() && at(i) == 0xFF) {
        while (i + 1 < jpeg.size() && at(i + 1) == 0xFF) ++i;  // fill bytes
        if (i + 3 >= jpeg.size()) break;
        const std::uint8_t marker = at(i + 1);
        if (wanted(marker)) return JpegSegment{marker, i};
        if (marker == 0xDA || marker == 0xD9) break;
        i += 2 + (at(i + 2) << 8 | at(i + 3));
    }
    return std::nullopt;
}

inline std::optional<JpegSegment> findSegment(const QByteArray& jpeg, std::uint8_t marker) {
    return findSegmentIf(jpeg, [marker](std::uint8_t m) { return m == marker; });
}

// The frame header: SOF0 for baseline, SOF2 for progressive, …
inline std::optional<JpegSegment> frameHeader(const QByteArray& jpeg) {
    return findSegmentIf(jpeg, isFrameMarker);
}

}  // namespace thermo::test
