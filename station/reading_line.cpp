#include "station/reading_line.h"

#include <cstdlib>

namespace thermo {

QString celsiusSixteenthsText(std::int16_t rawSixteenths) {
    const int raw = rawSixteenths;
    const int magnitude = std::abs(raw);
    // 1/16 is 0.0625: every sixteenth is exact in four decimals.
    return QStringLiteral("%1%2.%3")
        .arg(raw < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 16)
        .arg((magnitude % 16) * 625, 4, 10, QLatin1Char('0'));
}

QString isoLocalTime(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString readingLine(const QDateTime& time, std::int16_t rawSixteenths, const QString& serial) {
    QString number = serial;
    if (number.endsWith(QLatin1Char('H'))) number.chop(1);
    return QStringLiteral("%1 %2 %3")
        .arg(isoLocalTime(time), celsiusSixteenthsText(rawSixteenths), number);
}

}  // namespace thermo
