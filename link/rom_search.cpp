#include "link/rom_search.h"

#include <algorithm>
#include <array>
#include <optional>

#include "link/crc8.h"

namespace thermo {

namespace {

constexpr int kRomBits = 64;

bool bitOf(const RomCode& rom, int i) {
    return ((rom[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1) != 0;
}

void setBit(RomCode& rom, int i, bool on) {
    auto& byte = rom[static_cast<std::size_t>(i / 8)];
    const auto mask = static_cast<std::uint8_t>(1u << (i % 8));
    byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

enum class Pass { Found, NoPresence, Damaged, Retarget, BadCrc };

// Where a pass starts: the code it follows, the bit where it turns from the
// last pass's 0 branch to the 1 branch (-1: the first pass, nothing known),
// and the bits along that code where devices were seen to part (both reads
// 0), so that a damaged read in a later pass's prefix cannot hide one.
struct Path {
    RomCode rom{};
    int lastDiscrepancy = -1;
    std::uint64_t forks = 0;
};

bool forkAt(std::uint64_t forks, int i) { return ((forks >> i) & 1) != 0; }

// The branch the master takes at bit `i` in the part known before the pass:
// the last path, turned to 1 at the last discrepancy.
bool knownBranch(const Path& path, int i) {
    return i == path.lastDiscrepancy ? true : bitOf(path.rom, i);
}

// The deepest fork before `below` where `path` took the 0 branch: where the
// next pass turns to 1 (-1: none, the search is over).
int deepestZeroFork(const RomCode& rom, std::uint64_t forks, int below) {
    for (int i = below - 1; i >= 0; --i)
        if (forkAt(forks, i) && !bitOf(rom, i)) return i;
    return -1;
}

// One pass from `from`. Found: `to` is the path of the device found (its
// code, and where the next pass turns); BadCrc the same for a code whose CRC
// fails. Retarget: the fork this pass was to
// turn at was a damaged read (nobody is on its 1 branch): `to` is where the
// search goes on instead.
Pass runPass(OneWireLink& link, const Path& from, Path& to) {
    if (!link.BusReset()) return Pass::NoPresence;
    RomCode rom = from.rom;
    std::uint64_t forks = from.forks;
    const int known = from.lastDiscrepancy + 1;

    // The command, the known prefix's triplets and the first open bit's two
    // reads, in one burst.
    std::vector<std::uint8_t> slots;
    slots.reserve(8 + 3 * kRomBits);
    for (int b = 0; b < 8; ++b) slots.push_back((kSearchRomCommand >> b) & 1);
    for (int i = 0; i < known; ++i) {
        slots.push_back(1);
        slots.push_back(1);
        slots.push_back(knownBranch(from, i) ? 1 : 0);
    }
    if (known < kRomBits) {
        slots.push_back(1);
        slots.push_back(1);
    }
    const std::vector<std::uint8_t> sent = slots;
    if (link.touchSlots(slots) != slots.size()) return Pass::Damaged;
    // Nobody drives the line in a write slot: its echo is what was written.
    for (int b = 0; b < 8; ++b)
        if (slots[static_cast<std::size_t>(b)] != sent[static_cast<std::size_t>(b)])
            return Pass::Damaged;
    for (int i = 0; i < known; ++i) {
        const std::size_t at = 8 + 3 * static_cast<std::size_t>(i);
        const bool bit = slots[at] != 0;
        const bool complement = slots[at + 1] != 0;
        const bool branch = knownBranch(from, i);
        if (slots[at + 2] != sent[at + 2]) return Pass::Damaged;
        if (bit && complement) return Pass::Damaged;
        if (i == from.lastDiscrepancy && !bit && complement) {
            // Everyone here sends 0: the fork was never there. The 1 branch
            // written is empty, and the search turns at the fork before.
            to.rom = from.rom;
            to.forks = forks & ~(std::uint64_t{1} << i);
            to.lastDiscrepancy = deepestZeroFork(from.rom, to.forks, i);
            return Pass::Retarget;
        }
        // All still on the path agree, and not with the path: it is gone.
        if (bit != complement && bit != branch) return Pass::Damaged;
        if (!bit && !complement) forks |= std::uint64_t{1} << i;
        setBit(rom, i, branch);
    }

    // The open part: each bit's branch follows from its reads, and goes out
    // with the next bit's reads.
    std::array<std::uint8_t, 3> step{};
    bool bit = known < kRomBits && slots[slots.size() - 2] != 0;
    bool complement = known < kRomBits && slots[slots.size() - 1] != 0;
    for (int i = known; i < kRomBits; ++i) {
        if (bit && complement) return Pass::Damaged;
        bool branch = bit;
        if (!bit && !complement) {
            branch = false;  // a new fork: the 0 branch first
            forks |= std::uint64_t{1} << i;
        } else {
            forks &= ~(std::uint64_t{1} << i);
        }
        setBit(rom, i, branch);
        const bool last = i + 1 == kRomBits;
        step = {static_cast<std::uint8_t>(branch ? 1 : 0), 1, 1};
        const std::span<std::uint8_t> burst(step.data(), last ? 1 : 3);
        if (link.touchSlots(burst) != burst.size()) return Pass::Damaged;
        if (step[0] != (branch ? 1 : 0)) return Pass::Damaged;
        bit = step[1] != 0;
        complement = step[2] != 0;
    }
    // All zeros passes the CRC, and is what a line held low reads.
    if (rom == RomCode{}) return Pass::Damaged;
    to.rom = rom;
    to.forks = forks;
    to.lastDiscrepancy = deepestZeroFork(rom, forks, kRomBits);
    return crc8(rom) == 0 ? Pass::Found : Pass::BadCrc;
}

}  // namespace

bool sharedBusFound(const RomSearchResult& search) {
    return !search.sensors.empty() && search.deviceCount() > 1;
}

bool romOrderLess(const RomCode& a, const RomCode& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

bool BusHoldsExactly(OneWireLink& link, const std::vector<RomCode>& devices) {
    if (devices.empty()) return false;
    std::vector<std::uint8_t> slots;
    slots.reserve(8 + 3 * kRomBits);
    for (const RomCode& own : devices) {
        if (!link.BusReset()) return false;
        slots.clear();
        for (int b = 0; b < 8; ++b) slots.push_back((kSearchRomCommand >> b) & 1);
        for (int i = 0; i < kRomBits; ++i) {
            slots.push_back(1);
            slots.push_back(1);
            slots.push_back(bitOf(own, i) ? 1 : 0);
        }
        const std::vector<std::uint8_t> sent = slots;
        if (link.touchSlots(slots) != slots.size()) return false;
        for (int b = 0; b < 8; ++b)
            if (slots[static_cast<std::size_t>(b)] != sent[static_cast<std::size_t>(b)])
                return false;
        // The listed devices still on this path: those that share its bits
        // so far.
        std::vector<const RomCode*> onPath;
        for (const RomCode& device : devices) onPath.push_back(&device);
        for (int i = 0; i < kRomBits; ++i) {
            const std::size_t at = 8 + 3 * static_cast<std::size_t>(i);
            const bool mine = bitOf(own, i);
            bool anyOne = false, anyZero = false;
            for (const RomCode* device : onPath) (bitOf(*device, i) ? anyOne : anyZero) = true;
            // Wired-AND: a read is 1 only when every device on the path sends 1.
            const bool bit = !anyZero;
            const bool complement = !anyOne;
            if ((slots[at] != 0) != bit || (slots[at + 1] != 0) != complement) return false;
            if (slots[at + 2] != sent[at + 2]) return false;
            std::erase_if(onPath, [&](const RomCode* device) { return bitOf(*device, i) != mine; });
        }
    }
    return true;
}

RomSearchResult SearchRom(OneWireLink& link) {
    RomSearchResult result;
    std::vector<RomCode> found;
    Path path;
    bool complete = false;
    bool damaged = false;
    // A device whose own code fails its CRC: skipped, and the search told
    // damaged.
    bool spoiled = false;
    // Every pass finds a device, turns the search to an earlier fork, or is
    // damaged: all of them bounded.
    const int maxPasses = kPassAttempts * static_cast<int>(kMaxDevices);
    while (!complete && !damaged && found.size() < kMaxDevices && result.passes < maxPasses) {
        Path next;
        Pass pass = Pass::Damaged;
        std::optional<RomCode> badCode;
        bool ownCode = false;
        for (int attempt = 0; attempt < kPassAttempts; ++attempt) {
            ++result.passes;
            pass = runPass(link, path, next);
            if (pass == Pass::Found || pass == Pass::Retarget) break;
            ++result.damagedPasses;
            // The same code failing twice is no damaged echo: it is the
            // device's own, and trying again will not mend it.
            ownCode = pass == Pass::BadCrc && badCode == next.rom;
            if (ownCode) break;
            badCode.reset();
            if (pass == Pass::BadCrc) badCode = next.rom;
            // Nobody at the first reset: no bus to search.
            if (pass == Pass::NoPresence && result.passes == 1) {
                result.damagedPasses = 0;
                return result;
            }
        }
        if (pass == Pass::Retarget) {
            ++result.damagedPasses;
        } else if (pass == Pass::Found) {
            if (std::find(found.begin(), found.end(), next.rom) == found.end())
                found.push_back(next.rom);
        } else if (ownCode) {
            spoiled = true;
        } else {
            damaged = true;
            break;
        }
        path = next;
        complete = path.lastDiscrepancy < 0;
    }
    result.outcome = complete && !spoiled ? RomSearchResult::Outcome::Complete
                                          : RomSearchResult::Outcome::Damaged;
    std::sort(found.begin(), found.end(), romOrderLess);
    for (const RomCode& rom : found)
        (rom[0] == kDs18b20Family ? result.sensors : result.others).push_back(rom);
    return result;
}

}  // namespace thermo
