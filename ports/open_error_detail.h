#pragma once
// What the "Port COMn is not available." box adds below its text: the
// system's reason for the failed open and what the user can do about it.
// Under a systemd service a refused open (EPERM) is the unit's device
// policy, not the user's groups: the advice then names DeviceAllow= and the
// `systemctl edit` that adds it.

#include <QString>
#include <optional>

#include "state/error.h"
#include "state/service_context.h"

namespace thermo {

// Empty when there is no reason to give.
QString openErrorDetail(
    const std::optional<SystemError>& error,
    const ServiceContext& context = currentServiceContext(QStringLiteral("ds18b20-thermometer")));

// The device an "open …" operation names: the node a link led to when it
// did ("open /dev/serial/by-id/x -> /dev/ttyUSB0 (…)" gives /dev/ttyUSB0).
QString deviceOfOperation(const std::string& operation);

}  // namespace thermo
