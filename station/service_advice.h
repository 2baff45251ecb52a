#pragma once
// What the service's log adds when the unit's sandbox, not the file system,
// refused the weather file: under ProtectSystem=strict the service writes
// only in its state directory (/var/lib/ds18b20-thermometer), and a weather
// file elsewhere needs the folder in the unit's ReadWritePaths=.

#include <QString>

#include "measure/io_error.h"
#include "state/service_context.h"

namespace thermo {

// The advice for a failed write of `path` (as the settings give it; a
// relative one is in the state directory), empty when the sandbox is not
// the cause: not under systemd, no state directory, the path inside it, or a
// failure other than a read-only file system (EROFS, which is how the sandbox
// refuses).
QString weatherPathAdvice(const QString& path, const IoError& error, const ServiceContext& context);

}  // namespace thermo
