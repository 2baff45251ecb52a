/*
 * Cuts the steady clock's millisecond count to its low 32 bits, so 4294967296 reads as 0.
 */
#include "link/tick_clock.h"

#include <chrono>

namespace thermo {

std::uint32_t SteadyTickClock::GetTickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

}  // namespace thermo
