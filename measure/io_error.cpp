#include "measure/io_error.h"

#include <cerrno>

namespace thermo::measure {

namespace {

// The table code for an errno, or 0 when it has none.
int tableCode(int errnum) {
    switch (errnum) {
        case ENOENT:
            return 2;
        case EINVAL:
        case ENAMETOOLONG:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
            return 5;
        case ENOSPC:
            return 101;
        default:
            return 0;
    }
}

QString otherMessage(int code) { return QStringLiteral("I/O error %1").arg(code); }

}  // namespace

QString ioErrorMessage(int code) {
    switch (code) {
        case 2:
            return QStringLiteral("File not found");
        case 3:
            return QStringLiteral("Invalid filename");
        case 4:
            return QStringLiteral("Too many open files");
        case 5:
            return QStringLiteral("File access denied");
        case 100:
            return QStringLiteral("Read beyond end of file");
        case 101:
            return QStringLiteral("Disk full");
        case 106:
            return QStringLiteral("Invalid numeric input");
        default:
            return otherMessage(code);
    }
}

IoError ioErrorFromSystem(const SystemError& cause) {
    IoError error;
    error.cause = cause;
    const int code = tableCode(cause.errnum);
    if (code != 0) {
        error.code = code;
        error.message = ioErrorMessage(code);
    } else {
        error.code = cause.errnum;
        error.message = otherMessage(cause.errnum);
    }
    return error;
}

QString withFinalStop(const QString& text) {
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) return text + QLatin1Char('.');
    return text;
}

QString IoError::boxText() const { return withFinalStop(message); }

}  // namespace thermo::measure
