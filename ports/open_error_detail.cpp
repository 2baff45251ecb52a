/*
 * Builds the detail text in two parts: the error's own description and, on a new line, advice
 * chosen by the error's kind. openErrorDetail joins them; adviceFor makes the choice and, for a
 * device policy refusal, has serviceDeviceAdvice fill in the node that deviceOfOperation cuts out
 * of the operation text. Nothing is kept between calls.
 */
#include "ports/open_error_detail.h"

#include <cerrno>

namespace thermo {

namespace {

QString serviceDeviceAdvice(const SystemError& error, const ServiceContext& context) {
    QString device = deviceOfOperation(error.operation);
    // Without a device in the operation text, the advice still shows the form of the line to add.
    if (device.isEmpty()) device = QStringLiteral("/dev/ttyXXX");
    return QStringLiteral(
               "The service's device policy does not allow this port. Allow it with "
               "\"%1\": under [Service] add DeviceAllow=%2 rw, then \"%3\".")
        .arg(context.editCommand(), device, context.restartCommand());
}

QString adviceFor(const SystemError& error, const ServiceContext& context) {
    switch (error.kind) {
        case ErrorKind::Busy:
            return QStringLiteral(
                "The port is in use by another program or by another copy of this program.");
        case ErrorKind::PermissionDenied:
            // The device cgroup refuses with EPERM; file modes give EACCES.
            if (context.underSystemd && error.errnum == EPERM)
                return serviceDeviceAdvice(error, context);
            // Reached under systemd for any errno but EPERM, so the order of these tests matters:
            // the general advice below is for a user's own session.
            if (context.underSystemd)
                return QStringLiteral(
                           "The service's user may not use this port: the port must belong to the "
                           "group dialout, or the unit must name its group in SupplementaryGroups= "
                           "(\"%1\").")
                    .arg(context.editCommand());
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
            // No advice for these kinds: the empty result leaves the description standing alone.
            break;
    }
    return QString();
}

}  // namespace

QString deviceOfOperation(const std::string& operation) {
    QString text = QString::fromStdString(operation);
    if (!text.startsWith(QLatin1String("open "))) return QString();
    text = text.mid(5);
    const qsizetype arrow = text.indexOf(QLatin1String(" -> "));
    // The arrow is cut before the note is looked for, so a " (" in the link's own name does no
    // harm: "open /dev/a (b) -> /dev/ttyS0 (x)" becomes "/dev/ttyS0 (x)", then "/dev/ttyS0".
    if (arrow >= 0) text = text.mid(arrow + 4);
    const qsizetype note = text.indexOf(QLatin1String(" ("));
    if (note >= 0) text.truncate(note);
    return text;
}

QString openErrorDetail(const std::optional<SystemError>& error, const ServiceContext& context) {
    if (!error) return QString();
    QString detail = QString::fromStdString(error->describe());
    const QString advice = adviceFor(*error, context);
    if (!advice.isEmpty()) detail += QLatin1Char('\n') + advice;
    return detail;
}

}  // namespace thermo
