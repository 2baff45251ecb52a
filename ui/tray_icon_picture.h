#pragma once
// The tray icon's picture: the reading the thermometer shows, drawn for a
// panel a few pixels high. Pure: the same inputs give the same image, and
// nothing here looks at a widget or the desktop.
//
// The picture is a small tile with a dark frame; the tile is the window's
// panel colour where it means something (yellow while nothing is measured,
// white while measuring). On it, in dark red:
//  - a reading (" 21.5", "-10.1", "125.0"): its characters without the
//    leading spaces, in a bold condensed face squeezed and scaled to fill
//    the tile; past four characters without its tenths ("-10", "125"),
//    which five glyphs in a 22 px tile would leave unreadable;
//  - the no-reading pattern (" --.-"): two thick bars, unlike any digit;
//  - anything else, and before the thermometer has anything to show (empty
//    cells): a small thermometer.
// All ink stays inside the frame, also at 16 px.

#include <QImage>
#include <QRect>
#include <QString>
#include <array>

#include "state/window_state.h"

namespace thermo {

struct TrayPicture {
    // The five cells' characters, as WindowState::cellsText() gives them.
    QString cells;
    PanelColour colour = PanelColour::Yellow;

    friend bool operator==(const TrayPicture&, const TrayPicture&) = default;
};

enum class TrayPictureKind { Reading, NoReading, Waiting };

// What the picture for these cells shows.
TrayPictureKind trayPictureKind(const QString& cells);

// The characters a reading's picture shows (trayPictureKind() Reading).
QString trayReadingText(const QString& cells);

// The pixel sizes the tray icon is drawn at; a tray picks the nearest.
inline constexpr std::array<int, 6> kTrayPictureSizes{16, 22, 24, 32, 48, 64};

// The picture at `size` x `size` pixels, transparent outside the tile.
QImage trayPictureImage(const TrayPicture& picture, int size);

// The tile and frame alone, without anything drawn on them: what every
// picture of this colour and size shows outside its ink.
QImage trayPictureBackground(PanelColour colour, int size);

// Where ink may go at `size`: inside the frame, with a pixel to spare.
QRect trayPictureInkArea(int size);

// The colours used, for whoever needs to tell them apart.
QColor trayTileColour(PanelColour colour);
QColor trayInkColour();
QColor trayFrameColour();

}  // namespace thermo
