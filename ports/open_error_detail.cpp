#include "ports/open_error_detail.h"

namespace thermo {

namespace {

QString adviceFor(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Busy:
            return QStringLiteral(
                "The port is in use by another program or by another copy of this program.");
        case ErrorKind::PermissionDenied:
            return QStringLiteral(
                "You are not allowed to use this port. Add your user to the group dialout "
                "(for example: sudo adduser $USER dialout), then log out and in again.");
        case ErrorKind::NotFound:
        case ErrorKind::InvalidName:
            return QStringLiteral(
                "There is no such device. A port can be given its device in the [Ports] "
                "section of the settings file, for example COM1=/dev/ttyUSB0.");
        case ErrorKind::TooManyFiles:
        case ErrorKind::NoSpace:
        case ErrorKind::Io:
            break;
    }
    return QString();
}

}  // namespace

QString openErrorDetail(const std::optional<SystemError>& error) {
    if (!error) return QString();
    QString detail = QString::fromStdString(error->describe());
    const QString advice = adviceFor(error->kind);
    if (!advice.isEmpty()) detail += QLatin1Char('\n') + advice;
    return detail;
}

}  // namespace thermo
