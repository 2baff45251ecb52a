#include "measure/io_error.h"

#include <cerrno>
#include <optional>

namespace thermo {

namespace {

struct TableEntry {
    int code;
    const char* message;
};

// The table's code and message for an errno, if it has one. Only what a
// write can meet is here: the table's read errors (100, 106) cannot happen
// when a file is written.
std::optional<TableEntry> tableEntry(int errnum) {
    switch (errnum) {
        case ENOENT:
            return TableEntry{2, "File not found"};
        case EINVAL:
        case ENAMETOOLONG:
            return TableEntry{3, "Invalid filename"};
        case EMFILE:
        case ENFILE:
            return TableEntry{4, "Too many open files"};
        case EACCES:
        case EPERM:
        case EROFS:
            return TableEntry{5, "File access denied"};
        case ENOSPC:
            return TableEntry{101, "Disk full"};
        default:
            return std::nullopt;
    }
}

}  // namespace

IoError ioErrorFromSystem(const SystemError& cause) {
    IoError error;
    error.cause = cause;
    if (const std::optional<TableEntry> entry = tableEntry(cause.errnum)) {
        error.code = entry->code;
        error.message = QString::fromLatin1(entry->message);
    } else {
        error.code = cause.errnum;
        error.message = QStringLiteral("I/O error %1").arg(cause.errnum);
    }
    return error;
}

QString withFinalStop(const QString& text) {
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) return text + QLatin1Char('.');
    return text;
}

QString IoError::boxText() const { return withFinalStop(message); }

QString weatherFileDetail(const QString& path, const SystemError& cause) {
    return QStringLiteral("Weather file for UI-View: %1: %2")
        .arg(path, QString::fromStdString(cause.reason()));
}

}  // namespace thermo
