#pragma once
// The input/output error a failed weather-file write reports: a code and the
// message its box shows (fixed texts, so users' notes and the README's
// troubleshooting list can name them), plus the system's reason.
//
//   ENOENT                 2  "File not found"
//   EINVAL, ENAMETOOLONG   3  "Invalid filename"
//   EMFILE, ENFILE         4  "Too many open files"
//   EACCES, EPERM, EROFS   5  "File access denied"
//   ENOSPC               101  "Disk full"
//   any other errno        the errno, "I/O error <errno>"
//
// The other errno values are never looked up in the table: EIO is 5 on Linux
// and must read "I/O error 5", not "File access denied". Nor are the codes
// of failed reads (100, 106): a write never meets them, and errno 100 and
// 106 read "I/O error 100" and "I/O error 106".

#include <QString>

#include "state/error.h"

namespace thermo {

struct IoError {
    int code = 0;
    QString message;    // without the final stop
    SystemError cause;  // errno and the operation, for the box's detail

    // The message as a box shows it: "." appended when its last character
    // sorts after ".".
    QString boxText() const;
};

IoError ioErrorFromSystem(const SystemError& cause);

// The box's second line: which file, where, and why, e.g.
// "Weather file for UI-View: /srv/wx.txt: No such file or directory".
QString weatherFileDetail(const QString& path, const SystemError& cause);

// `text` with "." appended when its last character sorts after ".".
QString withFinalStop(const QString& text);

}  // namespace thermo
