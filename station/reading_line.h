#pragma once
// One line of `--print` output per reading, of each sensor on the bus, for
// shell pipelines:
//   2026-12-21T04:30:01+01:00 -10.1250 0000015B1CA2
// the local time in ISO 8601 with its offset from UTC, the temperature in
// degrees Celsius exactly as the sensor gave it (1/16 degree: four
// decimals), and the sensor's 48-bit serial number, most significant byte
// first, as the Setup dialog shows it without its "H"; with several sensors
// it tells their lines apart (their names are the log's and Setup's: a
// name may hold blanks, which would break the line's three fields). The texts are the
// shared formatters' (state/time_stamp_text.h, state/temperature_text.h).

#include <QDateTime>
#include <QString>
#include <cstdint>

#include "state/station_status.h"

namespace thermo {

QString celsiusSixteenthsText(std::int16_t rawSixteenths);
QString isoLocalTime(const QDateTime& time);
QString readingLine(const QDateTime& time, std::int16_t rawSixteenths, const QString& serial);
// The line of a reading as shown: its own time and sensor.
QString readingLine(const ShownReading& reading);

}  // namespace thermo
