/*
 * Sorts errno values into the program's few error kinds and turns a failure back into text for
 * people. systemErrorFromErrno keeps the raw errno beside the kind derived from it, so no detail
 * is lost by the sorting; describe puts the operation in front of what reason returns.
 */
#include "state/error.h"

#include <cerrno>
#include <cstring>

namespace thermo {

ErrorKind errorKindFromErrno(int errnum) {
    switch (errnum) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return ErrorKind::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorKind::PermissionDenied;
        case EBUSY:
        case EAGAIN:
            return ErrorKind::Busy;
        case EINVAL:
        case ENAMETOOLONG:
            return ErrorKind::InvalidName;
        case EMFILE:
        case ENFILE:
            return ErrorKind::TooManyFiles;
        case ENOSPC:
        case EDQUOT:
            return ErrorKind::NoSpace;
        // An errno not listed, such as ELOOP or EISDIR, becomes Io; its own wording still reaches
        // the reader, because reason looks at errnum first.
        default:
            return ErrorKind::Io;
    }
}

SystemError systemErrorFromErrno(int errnum, std::string operation) {
    return SystemError{errorKindFromErrno(errnum), errnum, std::move(operation)};
}

std::string SystemError::describe() const {
    const std::string why = reason();
    // Without an operation the reason stands alone, so no line starts with ": ".
    return operation.empty() ? why : operation + ": " + why;
}

std::string SystemError::reason() const {
    std::string reason;
    // The kind picks the words only when errnum is 0: Busy with 0 reads "in use by another
    // program", Busy with EAGAIN reads strerror's text.
    if (errnum != 0) {
        reason = std::strerror(errnum);
    } else {
        switch (kind) {
            case ErrorKind::NotFound:
                reason = "not found";
                break;
            case ErrorKind::PermissionDenied:
                reason = "permission denied";
                break;
            case ErrorKind::Busy:
                reason = "in use by another program";
                break;
            case ErrorKind::InvalidName:
                reason = "invalid name";
                break;
            case ErrorKind::TooManyFiles:
                reason = "too many open files";
                break;
            case ErrorKind::NoSpace:
                reason = "no space left";
                break;
            case ErrorKind::Io:
                reason = "input/output error";
                break;
        }
    }
    return reason;
}

}  // namespace thermo
