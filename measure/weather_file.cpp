#include "measure/weather_file.h"

#include <QFile>
#include <cerrno>

#include "measure/weather_report.h"
#include "state/atomic_file.h"

namespace thermo {

namespace {

// A device such as /dev/null takes the report as it is, and a report in a
// folder this user may not write (another user's, a Wine prefix) can still
// be written in place, as it always could.
constexpr AtomicWritePolicy kReportPolicy{AtomicWritePolicy::NonRegular::WriteInPlace,
                                          AtomicWritePolicy::ClosedFolder::WriteInPlace};

}  // namespace

Result<void, IoError> WeatherFile::WriteWeatherFile(bool negative, std::uint16_t tenths) {
    const QString& path = window_.outputPath();
    if (path.isEmpty()) {
        failedAt_.reset();
        return success();
    }
    // A NUL would silently cut the name short and write somewhere else.
    if (path.contains(QChar(u'\0'))) {
        failedAt_ = lookAtPlace(QFile::encodeName(path).toStdString());
        return ioErrorFromSystem(systemErrorFromErrno(EINVAL, "create " + path.toStdString()));
    }

    const CivilTime date = clock_.now();
    const CivilTime time = clock_.now();
    const std::string text = weatherReportText(date, time, Reading{negative, tenths});

    const std::string file = QFile::encodeName(path).toStdString();
    const Status written = writeFileAtomically(file, text, kReportPolicy);
    if (!written.ok()) {
        failedAt_ = lookAtPlace(file);
        return ioErrorFromSystem(written.error());
    }
    failedAt_.reset();
    return success();
}

bool WeatherFile::placeChangedSinceFailure() const {
    if (!failedAt_) return false;
    return !(lookAtPlace(QFile::encodeName(window_.outputPath()).toStdString()) == *failedAt_);
}

}  // namespace thermo
