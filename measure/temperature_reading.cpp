/*
 * Formats a reading by padding its digits, without floating point.
 */
#include "measure/temperature_reading.h"

namespace thermo {

QString displayText(const Reading& reading) {
    QString s = QString::number(reading.tenths);
    // 5 tenths become "05", so a zero stands before the point.
    if (s.size() < 2) s.prepend(QLatin1Char('0'));
    if (reading.negative) s.prepend(QLatin1Char('-'));
    s = (QStringLiteral("    ") + s).right(4);
    return s.left(3) + QLatin1Char('.') + s.right(1);
}

}  // namespace thermo
