#pragma once
// The program's closed set of failures. Every failure that comes from the
// operating system keeps its errno and the operation that failed, captured
// where it happened, so a message box can say why.

#include <string>

namespace thermo {

enum class ErrorKind {
    NotFound,          // no such file or device
    PermissionDenied,  // EACCES/EPERM/EROFS: not allowed (for a port: not in group dialout)
    Busy,              // held by another program or copy
    InvalidName,       // the name cannot stand for a file or port
    TooManyFiles,      // EMFILE/ENFILE
    NoSpace,           // ENOSPC/EDQUOT
    Io,                // anything else
};

struct SystemError {
    ErrorKind kind = ErrorKind::Io;
    int errnum = 0;         // errno at the failure, 0 when the program itself refused
    std::string operation;  // what was being done, e.g. "open /dev/ttyS0"

    // One line for people: the operation and the system's reason.
    std::string describe() const;
    // The system's reason alone ("No such file or directory").
    std::string reason() const;
};

ErrorKind errorKindFromErrno(int errnum);
SystemError systemErrorFromErrno(int errnum, std::string operation);

}  // namespace thermo
