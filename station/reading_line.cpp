/*
 * Turns a reading into its line of text; both readingLine forms end in lineOf, so the fields and
 * their order are the same whichever is called.
 */
#include "station/reading_line.h"

#include "state/rom_code_text.h"
#include "state/temperature_text.h"
#include "state/time_stamp_text.h"

namespace thermo {

namespace {

CivilTime civilTimeOf(const QDateTime& time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    // The UTC offset is in seconds, 3600 for +01:00.
    return CivilTime{date.year(),    date.month(),   date.day(),          clock.hour(),
                     clock.minute(), clock.second(), time.offsetFromUtc()};
}

QString lineOf(const CivilTime& time, std::int16_t rawSixteenths, const QString& serial) {
    // The raw value counts sixteenths of a degree: -162 prints as -10.1250.
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromStdString(isoTimeText(time)), celsiusDecimals(rawSixteenths), serial);
}

}  // namespace

QString celsiusSixteenthsText(std::int16_t rawSixteenths) { return celsiusDecimals(rawSixteenths); }

QString isoLocalTime(const QDateTime& time) {
    return QString::fromStdString(isoTimeText(civilTimeOf(time)));
}

QString readingLine(const QDateTime& time, std::int16_t rawSixteenths, const QString& serial) {
    QString number = serial;
    // One closing capital H is cut from the copy, so 0000015B1CA2H becomes 0000015B1CA2; a serial
    // without it passes unchanged.
    if (number.endsWith(QLatin1Char('H'))) number.chop(1);
    return lineOf(civilTimeOf(time), rawSixteenths, number);
}

QString readingLine(const ShownReading& reading) {
    return lineOf(reading.time, reading.rawSixteenths, serialDigitsText(reading.sensor));
}

}  // namespace thermo
