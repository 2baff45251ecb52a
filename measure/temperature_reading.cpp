#include "measure/temperature_reading.h"

#include <cmath>

#include "measure/reading_acceptance.h"

namespace thermo::measure {

Reading DecodeTemperature(std::uint8_t lsb, std::uint8_t msb) {
    Reading reading;
    reading.negative = msb > 8;
    std::uint32_t raw = static_cast<std::uint32_t>(msb) * 256u + lsb;
    if (reading.negative) raw = 65536u - raw;
    const std::uint32_t scaled = (raw * 10u) % 65536u;
    reading.tenths = static_cast<std::uint16_t>(std::trunc(static_cast<double>(scaled) / 16.0));
    return reading;
}

std::optional<Reading> ReadingFromScratchpad(const Scratchpad& pad) {
    if (ScratchpadFault(pad)) return std::nullopt;
    return DecodeTemperature(pad[0], pad[1]);
}

QString DisplayText(const Reading& reading) {
    QString s = QString::number(reading.tenths);
    if (s.size() < 2) s.prepend(QLatin1Char('0'));
    if (reading.negative) s.prepend(QLatin1Char('-'));
    s = (QStringLiteral("    ") + s).right(4);
    return s.left(3) + QLatin1Char('.') + s.right(1);
}

}  // namespace thermo::measure
