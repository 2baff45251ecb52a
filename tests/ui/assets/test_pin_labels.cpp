// The sensor's pins in both circuit pictures, as its datasheet numbers them
// (TO-92, flat side facing you): 1 GND, 2 Data, 3 Vcc, from the bottom up as
// the drawing runs its lines. Someone wiring by number from a picture that
// says otherwise reverses the supply. Checked where a fault would come in:
// the drawing's generator, the SVG sources it writes, and the JPEGs the
// program shows, which must be the sources as rendered.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <map>
#include <optional>

#include "ui/assets/adapter_pictures.h"

namespace thermo {
namespace {

const QString kAssets = QStringLiteral(THERMO_SOURCE_DIR "/ui/assets");

struct Label {
    int x = 0;
    int y = 0;
    QString text;
};

std::vector<Label> labelsOf(const QByteArray& svg) {
    static const QRegularExpression text(
        QStringLiteral(R"re(<text x="(-?\d+)" y="(-?\d+)"[^>]*>([^<]*)</text>)re"));
    std::vector<Label> labels;
    for (auto m = text.globalMatch(QString::fromUtf8(svg)); m.hasNext();) {
        const QRegularExpressionMatch one = m.next();
        labels.push_back({one.captured(1).toInt(), one.captured(2).toInt(), one.captured(3)});
    }
    return labels;
}

// Each of the sensor's pin names with the number drawn just before it.
std::map<QString, std::optional<int>> sensorPins(const std::vector<Label>& labels,
                                                 std::map<QString, int>* heights = nullptr) {
    std::optional<Label> sensor;
    for (const Label& l : labels)
        if (l.text == QLatin1String("DS18B20")) sensor = l;
    std::map<QString, std::optional<int>> pins;
    if (!sensor) return pins;
    for (const Label& name : labels) {
        if (name.text != QLatin1String("Vcc") && name.text != QLatin1String("Data") &&
            name.text != QLatin1String("GND"))
            continue;
        if (std::abs(name.x - sensor->x) > 80) continue;  // the sensor's, not the connector's
        if (heights) (*heights)[name.text] = name.y;
        for (const Label& number : labels) {
            bool digits = false;
            const int n = number.text.toInt(&digits);
            if (digits && number.x < name.x && name.x - number.x <= 30 && name.y - number.y >= 0 &&
                name.y - number.y <= 15)
                pins[name.text] = n;
        }
        if (!pins.count(name.text)) pins[name.text] = std::nullopt;
    }
    return pins;
}

const std::map<QString, std::optional<int>> kDatasheet = {
    {QStringLiteral("GND"), 1}, {QStringLiteral("Data"), 2}, {QStringLiteral("Vcc"), 3}};

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

class PinLabels : public testing::TestWithParam<int> {
  protected:
    QString svgPath() const { return kAssets + QStringLiteral("/adapter%1.svg").arg(GetParam()); }
};

TEST_P(PinLabels, TheSourceNumbersThePinsAsTheDatasheet) {
    std::map<QString, int> heights;
    EXPECT_EQ(sensorPins(labelsOf(fileBytes(svgPath())), &heights), kDatasheet);
    // The spec's order of the lines: Vcc on top, Data, GND at the bottom.
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_LT(heights[QStringLiteral("Vcc")], heights[QStringLiteral("Data")]);
    EXPECT_LT(heights[QStringLiteral("Data")], heights[QStringLiteral("GND")]);
}

// The check itself catches the old numbering, and a number that went missing.
TEST(PinLabels, TheCheckCatchesTheReversedNumbering) {
    QByteArray svg = fileBytes(kAssets + QStringLiteral("/adapter1.svg"));
    const std::vector<Label> labels = labelsOf(svg);
    ASSERT_EQ(sensorPins(labels), kDatasheet);
    QByteArray reversed = svg;
    reversed.replace("end\" stroke=\"none\" fill=\"black\">3</text>",
                     "end\" stroke=\"none\" fill=\"black\">X</text>");
    reversed.replace("end\" stroke=\"none\" fill=\"black\">1</text>",
                     "end\" stroke=\"none\" fill=\"black\">3</text>");
    reversed.replace("end\" stroke=\"none\" fill=\"black\">X</text>",
                     "end\" stroke=\"none\" fill=\"black\">1</text>");
    EXPECT_NE(sensorPins(labelsOf(reversed)), kDatasheet);
}

// The generator writes exactly the committed sources.
TEST_P(PinLabels, TheGeneratorWritesTheCommittedSource) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir out;
    QProcess draw;
    draw.start(python, {kAssets + QStringLiteral("/draw_adapters.py"), out.path()});
    ASSERT_TRUE(draw.waitForFinished(30000));
    ASSERT_EQ(draw.exitCode(), 0) << draw.readAllStandardError().toStdString();
    EXPECT_EQ(fileBytes(out.filePath(QStringLiteral("adapter%1.svg").arg(GetParam()))),
              fileBytes(svgPath()));
}

// The JPEG the window shows is the source as rendered: around the sensor's
// labels and as a whole, the pixels agree within what JPEG changes.
TEST_P(PinLabels, TheShownPictureIsTheSourceRendered) {
    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (rsvg.isEmpty()) GTEST_SKIP() << "rsvg-convert is not installed";
    QTemporaryDir out;
    const QString png = out.filePath(QStringLiteral("picture.png"));
    QProcess render;
    render.start(rsvg,
                 {QStringLiteral("--background-color=white"), QStringLiteral("--width=750"),
                  QStringLiteral("--height=270"), QStringLiteral("--output=") + png, svgPath()});
    ASSERT_TRUE(render.waitForFinished(30000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage rendered = QImage(png).convertToFormat(QImage::Format_Grayscale8);
    const JpegPicture shown = loadAdapterPicture(GetParam());
    ASSERT_TRUE(shown.ok()) << shown.error.toStdString();
    const QImage picture = shown.image.convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(rendered.size(), picture.size());

    // JPEG at this quality moves a pixel by a few levels, at an edge by some
    // tens; a different glyph leaves pixels far apart.
    const auto farApart = [&](const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += std::abs(int(rendered.constScanLine(y)[x]) -
                                  int(picture.constScanLine(y)[x])) > 96;
        return count;
    };
    std::map<QString, int> heights;
    sensorPins(labelsOf(fileBytes(svgPath())), &heights);
    ASSERT_EQ(heights.size(), 3u);
    for (const auto& [name, y] : heights) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(farApart(QRect(640, y - 20, 110, 26)), 0);
    }
    EXPECT_LE(farApart(picture.rect()), 20);
}

INSTANTIATE_TEST_SUITE_P(BothAdapters, PinLabels, testing::Values(1, 2));

}  // namespace
}  // namespace thermo
