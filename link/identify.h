#pragma once
// Identification of the sensor on a freshly opened port: a reset, READ ROM
// and the ROM code with its CRC verdict, then RECALL E2 and a short
// scratchpad read, each step's bytes in one burst. What the window shows of
// it is the caller's to fill in.
//
// Several devices answer READ ROM at once, and the wired-AND of their codes
// fails the CRC: so when the CRC fails, a SEARCH ROM follows (link/
// rom_search.h) and its result comes with the identification. RECALL E2
// then goes to every sensor at once; on a shared bus the scratchpad read is
// left out, as several sensors would answer it together. One sensor whose code checks
// puts exactly the traffic on the bus it always did.

#include <functional>
#include <optional>

#include "link/ds18b20.h"
#include "link/one_wire_link.h"
#include "link/rom_search.h"

namespace thermo {

struct Identification {
    // A presence pulse answered the first reset. Without one nothing else
    // was sent and the rest holds no meaning.
    bool presence = false;
    RomCode rom{};
    // The running CRC-8 over the eight ROM bytes came out 0.
    bool romCrcOk = false;
    // When the CRC failed: what the search found.
    std::optional<RomSearchResult> search;
};

// `romRead`, when given, is called once the ROM code is in (and the search
// after a failed CRC has ended) and before the EEPROM recall goes out, so that what it starts (a
// verdict shown as "OK" switches measuring on) comes before the rest of the traffic, as the first
// measuring tick must wait for it anyway. The result's `presence` is true
// when a presence pulse answered the first reset, whatever the CRC verdict
// and whatever the later resets find.
Identification IdentifyDevice(OneWireLink& link,
                              const std::function<void(const Identification&)>& romRead = {});

}  // namespace thermo
