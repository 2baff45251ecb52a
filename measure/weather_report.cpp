/*
 * Builds the two-line report text from a date, a time and a reading. The reading goes from tenths
 * of a degree Celsius to whole Fahrenheit, then into a field of fixed width, so the second line
 * keeps its length whatever the temperature.
 */
#include "measure/weather_report.h"

#include <array>
#include <cmath>

namespace thermo {

namespace {

// Fixed English names: UI-View parses them whatever the desktop's language.
constexpr std::array<const char*, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string twoDigits(int value) {
    return value >= 0 && value < 10 ? '0' + std::to_string(value) : std::to_string(value);
}

const char* monthName(int month) {
    // A clock never says otherwise; clamping keeps a broken one from reading
    // outside the table.
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    return MonthNames[static_cast<std::size_t>(month - 1)];
}

}  // namespace

int fahrenheitOf(const Reading& reading) {
    double c = reading.tenths;
    if (reading.negative) c = -c;
    // Tenths times 9/50 equals degrees times 9/5: 250 gives 45, then 77. Truncation comes before
    // the 32 is added, so -5 gives -0.9, then 0, then 32.
    return static_cast<int>(std::trunc(c * 9.0 / 50.0)) + 32;
}

std::string temperatureField(int fahrenheit) {
    // Subtracting a negative number steps up from '0': -4 gives '4', hence "-04".
    if (fahrenheit >= -9 && fahrenheit <= -1) return std::string{'-', '0', char('0' - fahrenheit)};
    const std::string digits = std::to_string(fahrenheit);
    if (digits.size() >= 3) return digits.substr(digits.size() - 3);
    // 5 becomes "005" and 77 becomes "077".
    return std::string(3 - digits.size(), '0') + digits;
}

std::string weatherReportText(const CivilTime& date, const CivilTime& time,
                              const Reading& reading) {
    std::string text;
    text += monthName(date.month);
    text += ' ';
    text += twoDigits(date.day);
    text += ' ';
    text += std::to_string(date.year);
    text += ' ';
    text += twoDigits(time.hour);
    text += ':';
    text += twoDigits(time.minute);
    text += "\r\n";
    text += ".../...g...t";
    text += temperatureField(fahrenheitOf(reading));
    text += "\r\n";
    return text;
}

}  // namespace thermo
