#pragma once
// Identification of the sensor on a freshly opened port: a reset, READ ROM
// and the ROM code with its CRC verdict, then RECALL E2 and a short
// scratchpad read, each step's bytes in one burst. What the window shows of
// it is the caller's to fill in.

#include <functional>

#include "link/ds18b20.h"
#include "link/one_wire_link.h"

namespace thermo {

struct Identification {
    // A presence pulse answered the first reset. Without one nothing else
    // was sent and the rest holds no meaning.
    bool presence = false;
    RomCode rom{};
    // The running CRC-8 over the eight ROM bytes came out 0.
    bool romCrcOk = false;
};

// `romRead`, when given, is called once the ROM code is in and before the
// EEPROM recall goes out, so that what it starts (a verdict shown as "OK"
// switches measuring on) comes before the rest of the traffic, as the first
// measuring tick must wait for it anyway. The result's `presence` is true
// when a presence pulse answered the first reset, whatever the CRC verdict
// and whatever the later resets find.
Identification IdentifyDevice(OneWireLink& link,
                              const std::function<void(const Identification&)>& romRead = {});

}  // namespace thermo
