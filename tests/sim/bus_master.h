#pragma once
// A 1-Wire master written straight from the UART technique, independent of
// the program's link: a reset is 0xF0 at 9600 baud, a slot is 0xFF (write 1,
// read) or 0x00 (write 0) at 115200, and the bus level is bit 0 of the echo.
// Used to check the bus model against the sensor's data sheet.

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/adapter_bus.h"

namespace thermo::testing {

struct BusMaster {
    AdapterBus& bus;

    // True on a presence pulse.
    bool reset() {
        const auto echo = bus.exchange(0xF0, 9600);
        return echo && *echo != 0xF0;
    }
    bool bit(bool one) {
        const auto echo = bus.exchange(one ? 0xFF : 0x00, 115200);
        return echo && (*echo & 1);
    }
    std::uint8_t byte(std::uint8_t value = 0xFF) {
        std::uint8_t out = 0;
        for (int i = 0; i < 8; ++i)
            if (bit((value >> i) & 1)) out |= static_cast<std::uint8_t>(1u << i);
        return out;
    }
    void write(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) byte(b);
    }
    std::vector<std::uint8_t> read(int count) {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < count; ++i) out.push_back(byte());
        return out;
    }
};

// The standard search: walks the ROM tree, one bit and its complement per
// step, taking the 0 branch at a new discrepancy.
inline std::vector<Ds18b20Device::Rom> searchAll(BusMaster& master, std::uint8_t command = 0xF0) {
    std::vector<Ds18b20Device::Rom> found;
    Ds18b20Device::Rom rom{};
    int lastDiscrepancy = -1;
    for (;;) {
        if (!master.reset()) break;
        master.write({command});
        int discrepancy = -1;
        for (int i = 0; i < 64; ++i) {
            const bool bit = master.bit(true);
            const bool complement = master.bit(true);
            if (bit && complement) return found;  // nobody answers
            bool take;
            if (bit != complement) {
                take = bit;
            } else if (i < lastDiscrepancy) {
                take = (rom[i / 8] >> (i % 8)) & 1;
                if (!take) discrepancy = i;
            } else {
                take = i == lastDiscrepancy;
                if (!take) discrepancy = i;
            }
            if (take)
                rom[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
            else
                rom[i / 8] &= static_cast<std::uint8_t>(~(1u << (i % 8)));
            master.bit(take);
        }
        found.push_back(rom);
        lastDiscrepancy = discrepancy;
        if (lastDiscrepancy < 0) break;
    }
    return found;
}

}  // namespace thermo::testing
