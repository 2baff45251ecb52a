#pragma once
// Identification of the sensor on a freshly opened port: a reset, READ ROM,
// the family code, serial number and CRC verdict into the device fields of
// the window state (a verdict of "OK" starts measuring through the field's
// change rule), then RECALL E2 and a short scratchpad read.

#include "link/one_wire_link.h"
#include "state/window_state.h"

namespace thermo {

namespace rom_command {
inline constexpr std::uint8_t kReadRom = 0x33;
inline constexpr std::uint8_t kSkipRom = 0xCC;
}  // namespace rom_command

namespace function_command {
inline constexpr std::uint8_t kConvertT = 0x44;
inline constexpr std::uint8_t kRecallE2 = 0xB8;
inline constexpr std::uint8_t kReadScratchpad = 0xBE;
}  // namespace function_command

// True when a presence pulse answered the first reset, whatever the CRC
// verdict and whatever the later resets find.
bool IdentifyDevice(OneWireLink& link, WindowState& window);

}  // namespace thermo
