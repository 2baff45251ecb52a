#include "measure/weather_file.h"

#include <QFile>
#include <cerrno>

#include "measure/replace_file.h"
#include "measure/weather_report.h"

namespace thermo::measure {

std::optional<IoError> WeatherFile::WriteWeatherFile(bool negative, std::uint16_t tenths) {
    const QString& path = window_.outputPath();
    if (path.isEmpty()) return std::nullopt;
    // A NUL would silently cut the name short and write somewhere else.
    if (path.contains(QChar(u'\0')))
        return ioErrorFromSystem(systemErrorFromErrno(EINVAL, "create " + path.toStdString()));

    const CivilTime date = clock_.now();
    const CivilTime time = clock_.now();
    const std::string text = WeatherReportText(date, time, Reading{negative, tenths});

    if (auto failure = ReplaceFileContents(QFile::encodeName(path).toStdString(), text))
        return ioErrorFromSystem(*failure);
    return std::nullopt;
}

}  // namespace thermo::measure
