#pragma once
// The two faces the windows use, at exact pixel sizes so the fixed layouts
// hold: the desktop's default sans-serif for ordinary text, and a bold
// sans-serif for the big digits and the degree label.

#include <QFont>

namespace thermo {

// Ordinary text of every control: the desktop's sans-serif at `pixels`.
QFont textFont(int pixels = 11);
// The digits and "°C": a bold sans-serif at `pixels`.
QFont boldDisplayFont(int pixels);

}  // namespace thermo
