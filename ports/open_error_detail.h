#pragma once
// What the "Port COMn is not available." box adds below its text: the
// system's reason for the failed open and what the user can do about it.

#include <QString>
#include <optional>

#include "state/error.h"

namespace thermo {

// Empty when there is no reason to give.
QString openErrorDetail(const std::optional<SystemError>& error);

}  // namespace thermo
