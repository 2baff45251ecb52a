#pragma once
// Whether this process runs as a systemd service, and which: advice for a
// refused port or file must then name the unit's settings (DeviceAllow=,
// ReadWritePaths=) and `systemctl edit`, not the user's groups.

#include <QString>
#include <string>

namespace thermo {

struct ServiceContext {
    // Started by systemd: $INVOCATION_ID or $NOTIFY_SOCKET is set.
    bool underSystemd = false;
    // Under a user's own service manager (systemctl --user).
    bool userManager = false;
    // The unit's name without ".service", e.g. "ds18b20-thermometer".
    QString unit;
    // $STATE_DIRECTORY (StateDirectory=), empty when not set.
    QString stateDirectory;

    // "systemctl edit UNIT", or "systemctl --user edit UNIT".
    QString editCommand() const;
    // "systemctl restart UNIT", or "systemctl --user restart UNIT".
    QString restartCommand() const;
};

// Read from the environment and from this process's control group, whose
// last part is the unit (/proc/self/cgroup: "0::/system.slice/NAME.service").
// `unit` falls back to `defaultUnit` when the group names no service.
ServiceContext currentServiceContext(const QString& defaultUnit);

// The unit's name in a control-group path, empty when it names none.
QString unitFromControlGroup(const std::string& cgroupLine);

}  // namespace thermo
