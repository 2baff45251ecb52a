#include "ui/tray_icon_picture.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <vector>

namespace thermo {

namespace {

// A reading as the cells show it once the leading spaces are gone: a sign,
// one to three whole degrees, the point and the tenths.
const QRegularExpression& readingPattern() {
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]{1,3}\\.[0-9]$"));
    return pattern;
}

// The narrowest the digits are squeezed to, as a share of their natural
// width at their height: below this they stop looking like digits, and the
// text gets lower instead.
constexpr double kNarrowestSqueeze = 0.65;
// The minus sign's thickness and the point's side, as a share of the digits'
// height: about a bold digit's stroke.
constexpr double kStroke = 0.16;
// The minus sign's length, as a share of a squeezed "0".
constexpr double kMinusLength = 0.8;

// Drawn this large, then scaled: the path keeps the outline's detail.
constexpr int kOutlinePixels = 200;

QFont outlineFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setStretch(QFont::Condensed);
    font.setBold(true);
    font.setPixelSize(kOutlinePixels);
    return font;
}

QPainterPath outlineOf(QChar c) {
    static const QFont font = outlineFont();
    QPainterPath path;
    path.addText(0, 0, font, QString(c));
    return path;
}

int atLeast(int least, double pixels) {
    return std::max(least, static_cast<int>(std::lround(pixels)));
}

void drawTile(QPainter& painter, PanelColour colour, int size) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The pen's centre on the outermost pixels' centres: a one-pixel frame.
    const QRectF tile(0.5, 0.5, size - 1.0, size - 1.0);
    const double radius = std::max(1.5, size / 8.0);
    painter.setPen(QPen(trayFrameColour(), 1.0));
    painter.setBrush(trayTileColour(colour));
    painter.drawRoundedRect(tile, radius, radius);
}

// The reading laid out glyph by glyph on whole pixels: every digit starts and
// ends on a pixel edge, so its upright strokes stay sharp at 22 px, and a
// pixel of tile keeps each glyph apart. The minus sign and the point are
// drawn as bars, which a face would put between pixel rows.
void drawReading(QPainter& painter, const QString& text, const QRect& area, int size) {
    const QPainterPath zero = outlineOf(QLatin1Char('0'));
    const QRectF reference = zero.boundingRect();
    const int gap = atLeast(1, size / 22.0);
    const int gaps = gap * (static_cast<int>(text.size()) - 1);

    struct Piece {
        QChar c;
        QPainterPath outline;
        int width = 0;
    };
    std::vector<Piece> pieces;
    for (const QChar c : text)
        pieces.push_back({c, c.isDigit() ? outlineOf(c) : QPainterPath(), 0});

    for (int height = area.height(); height >= 3; --height) {
        const double scale = height / reference.height();
        // Below two pixels a bar reads as a seam.
        const int stroke = atLeast(height >= 6 ? 2 : 1, height * kStroke);
        // What the squeeze does not touch, and what it narrows.
        int fixed = gaps;
        double squeezable = 0;
        for (const Piece& piece : pieces) {
            if (piece.c.isDigit())
                squeezable += piece.outline.boundingRect().width() * scale;
            else if (piece.c == QLatin1Char('-'))
                squeezable += reference.width() * kMinusLength * scale;
            else
                fixed += stroke;
        }
        for (double squeeze = std::min(1.0, (area.width() - fixed) / squeezable);
             squeeze >= kNarrowestSqueeze; squeeze -= 0.02) {
            int total = gaps;
            for (Piece& piece : pieces) {
                if (piece.c.isDigit())
                    piece.width =
                        atLeast(1, piece.outline.boundingRect().width() * scale * squeeze);
                else if (piece.c == QLatin1Char('-'))
                    piece.width = atLeast(2, reference.width() * kMinusLength * scale * squeeze);
                else
                    piece.width = stroke;
                total += piece.width;
            }
            if (total > area.width()) continue;

            const int top = area.top() + (area.height() - height) / 2;
            int x = area.left() + (area.width() - total) / 2;
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            painter.setBrush(trayInkColour());
            for (const Piece& piece : pieces) {
                if (piece.c.isDigit()) {
                    const QRectF ink = piece.outline.boundingRect();
                    QTransform place;
                    place.translate(x, top + (ink.top() - reference.top()) * scale);
                    place.scale(piece.width / ink.width(), scale);
                    place.translate(-ink.left(), -ink.top());
                    painter.drawPath(place.map(piece.outline));
                } else if (piece.c == QLatin1Char('-')) {
                    painter.fillRect(QRect(x, top + (height - stroke) / 2, piece.width, stroke),
                                     trayInkColour());
                } else {
                    painter.fillRect(QRect(x, top + height - stroke, stroke, stroke),
                                     trayInkColour());
                }
                x += piece.width + gap;
            }
            return;
        }
    }
}

void drawNoReading(QPainter& painter, const QRect& area, int size) {
    const int barWidth = std::max(3, static_cast<int>(std::lround(area.width() * 0.36)));
    const int gap = std::max(1, static_cast<int>(std::lround(area.width() * 0.12)));
    const int barHeight = std::max(2, static_cast<int>(std::lround(size / 8.0)));
    const int left = area.left() + (area.width() - (2 * barWidth + gap)) / 2;
    const int top = area.top() + (area.height() - barHeight) / 2;
    painter.fillRect(QRect(left, top, barWidth, barHeight), trayInkColour());
    painter.fillRect(QRect(left + barWidth + gap, top, barWidth, barHeight), trayInkColour());
}

// A tube with a bulb, filled to half way: nothing measured yet.
void drawThermometer(QPainter& painter, const QRect& area) {
    const double h = area.height();
    const double cx = area.left() + area.width() / 2.0;
    const double tubeWidth = std::max(3.0, std::round(h * 0.22));
    const double bulb = std::max(5.0, std::round(h * 0.42));
    const double pen = std::max(1.0, std::round(h / 20.0));

    const double top = area.top() + pen / 2.0;
    const double bulbTop = area.top() + h - bulb + pen / 2.0;
    QPainterPath tube;
    tube.addRoundedRect(QRectF(cx - tubeWidth / 2.0, top, tubeWidth, bulbTop - top + bulb / 2.0),
                        tubeWidth / 2.0, tubeWidth / 2.0);
    QPainterPath ball;
    ball.addEllipse(QRectF(cx - bulb / 2.0 + pen / 2.0, bulbTop, bulb - pen, bulb - pen));
    const QPainterPath body = tube.united(ball);

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(body);

    QPainterPath lower;
    const double level = top + (bulbTop - top) * 0.5;
    lower.addRect(QRectF(area.left(), level, area.width(), area.bottom() + 1 - level));
    painter.setBrush(trayInkColour());
    painter.drawPath(body.intersected(lower));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(trayFrameColour(), pen));
    painter.drawPath(body);
}

}  // namespace

TrayPictureKind trayPictureKind(const QString& cells) {
    const QString text = cells.trimmed();
    if (readingPattern().match(text).hasMatch()) return TrayPictureKind::Reading;
    const bool anyDigit =
        std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    if (!anyDigit && text.contains(QLatin1Char('-'))) return TrayPictureKind::NoReading;
    return TrayPictureKind::Waiting;
}

QString trayReadingText(const QString& cells) {
    const QString text = cells.trimmed();
    // The tenths go, the whole degrees stay as the cells show them: "-0.4"
    // keeps its four characters, and nothing rounds up.
    constexpr qsizetype kMostCharacters = 4;
    if (text.size() <= kMostCharacters) return text;
    return text.left(text.indexOf(QLatin1Char('.')));
}

QColor trayTileColour(PanelColour colour) {
    return colour == PanelColour::Yellow ? QColor(255, 255, 0) : QColor(255, 255, 255);
}

// Dark red: the window's red digits, dark enough for 7:1 on either tile.
QColor trayInkColour() { return QColor(160, 0, 0); }

QColor trayFrameColour() { return QColor(64, 64, 64); }

QRect trayPictureInkArea(int size) {
    const int inset = std::max(2, static_cast<int>(std::lround(size / 12.0)));
    return QRect(inset, inset, size - 2 * inset, size - 2 * inset);
}

QImage trayPictureBackground(PanelColour colour, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawTile(painter, colour, size);
    return image;
}

QImage trayPictureImage(const TrayPicture& picture, int size) {
    QImage image = trayPictureBackground(picture.colour, size);
    QPainter painter(&image);
    const QRect area = trayPictureInkArea(size);
    switch (trayPictureKind(picture.cells)) {
        case TrayPictureKind::Reading:
            drawReading(painter, trayReadingText(picture.cells), area, size);
            break;
        case TrayPictureKind::NoReading:
            drawNoReading(painter, area, size);
            break;
        case TrayPictureKind::Waiting:
            drawThermometer(painter, area);
            break;
    }
    return image;
}

}  // namespace thermo
