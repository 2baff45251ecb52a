#pragma once
// SEARCH ROM (0xF0) over the passive adapter: every device on the bus found,
// one per pass down the binary tree of ROM codes.
//
// A pass is a reset, the command, then for each of the 64 ROM bits (least
// significant first) two read slots (every device still taking part sends
// its bit, then its complement: the wired-AND shows whether they agree) and
// one write slot (the branch the master takes; the devices that do not match
// it drop out until the next reset). The write depends on the two reads just
// made, so past the point where this pass leaves the last one's path each
// bit costs a round trip: its write goes out together with the next bit's two
// reads, one burst per bit. Up to and including the last discrepancy the
// branch is known before the pass starts (the last path, then the 1 branch
// where it took the 0 one), so that whole prefix goes out with the command as
// one burst, and the reads in it only check that the devices on it are still
// there. Over a link with an echo latency L a pass costs (66 - k) x L, k the
// bits of its known prefix: the reset, the command burst, then one round trip
// per open bit. The codes of real devices part near the start of the tree,
// so k is mostly small: on the simulator's codes at 16 ms, 1 sensor takes
// 66 round trips (1.06 s), 3 take 178 (2.85 s against 3.17 s at one round
// trip a bit) and 8 take 431 (6.9 s against 8.4 s). A search runs at
// identification and when asked for, between the measuring cycle's ticks.
//
// A pass is damaged when its echoes do not come, a write slot's echo is not
// what was written, both reads come back 1 (nobody on the path: damaged
// echoes, or a device leaving), a read in the known prefix contradicts the
// path, or the code found fails its CRC (or is all zeros, a line held low).
// A damaged pass is run again from the same place, up to kPassAttempts
// times; a code that fails its CRC twice alike is the device's own (no
// damaged echo repeats itself): that device is skipped, the search goes on
// past it and ends Damaged. A pass that stays damaged ends the search
// Damaged with what it found so far (so does a presence answered with nobody
// taking part: a device stuck high). No presence at the first reset ends it
// at once.
//
// The forks seen along a path (both reads 0) are remembered for the passes
// that follow it, so a damaged read in a later prefix cannot hide one. A fork
// that was itself a damaged read shows when a pass turns there and everyone
// sends 0: that pass is lost, and the search turns at the fork before it
// instead of trying the empty branch again and again. A damaged read that
// hides a fork the first time it is met (both devices sending 0, one read as
// 1) cannot be told from a sound one: the devices behind it are missed by
// this search and found by the next. Every pass finds a device, moves the
// search to an earlier fork or is damaged, and their number is bounded, so
// no bus can keep it searching.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/one_wire_link.h"
#include "state/station_status.h"

namespace thermo {

inline constexpr std::uint8_t kSearchRomCommand = 0xF0;
inline constexpr std::uint8_t kDs18b20Family = 0x28;

struct RomSearchResult {
    enum class Outcome {
        Complete,    // every device on the bus found, at least one
        NoPresence,  // no device answered the first reset
        Damaged,     // a pass stayed damaged: the lists hold what was found
    };
    Outcome outcome = Outcome::NoPresence;
    // In ROM order (the bytes in bus order compared as a number, family code
    // first): the DS18B20s (family 0x28), and every other device.
    std::vector<RomCode> sensors;
    std::vector<RomCode> others;
    // Passes run, damaged ones included, and of those the damaged.
    int passes = 0;
    int damagedPasses = 0;

    std::size_t deviceCount() const { return sensors.size() + others.size(); }
    friend bool operator==(const RomSearchResult&, const RomSearchResult&) = default;
};

// Runs one search on the bus. Each device is found once, however the passes
// went; at most kMaxDevices.
RomSearchResult SearchRom(OneWireLink& link);

// Whether the bus holds exactly `devices` (every one present, no other),
// checked at one round trip a device instead of a search's one a bit: for
// each device a pass down its own path, the command and all 64 triplets in
// one burst, whose reads must be what the devices listed alone would send
// (at a bit where those still on the path part, both reads 0; elsewhere
// their common bit and its complement). A device not listed shows on the
// path of the listed one it shares the longest start with, where the two
// part; a listed one missing shows on its own path. False also for an empty
// list, no presence, or a damaged echo: a search then tells what is there.
bool BusHoldsExactly(OneWireLink& link, const std::vector<RomCode>& devices);

inline constexpr int kPassAttempts = 5;
inline constexpr std::size_t kMaxDevices = 64;

// The search found DS18B20s on a bus that holds more than one device: the
// sensors are measured by MATCH ROM. One device alone (after a READ ROM
// whose CRC failed: a damaged read) is no shared bus.
bool sharedBusFound(const RomSearchResult& search);

// Whether `a` comes before `b` in ROM order.
bool romOrderLess(const RomCode& a, const RomCode& b);

}  // namespace thermo
