#include "link/one_wire_link.h"

#include <algorithm>
#include <array>
#include <utility>

#include "link/crc8.h"

namespace thermo {

namespace {

// Start bit, eight data bits, stop bit.
constexpr std::uint64_t kFrameBits = 10;

// Time on the wire of `frames` bytes at `baud`, whole milliseconds rounded up.
std::uint32_t wireMs(std::size_t frames, std::int32_t baud) {
    if (baud <= 0) return 0;
    const std::uint64_t bits = frames * kFrameBits;
    const auto perSecond = static_cast<std::uint64_t>(baud);
    return static_cast<std::uint32_t>((bits * 1000 + perSecond - 1) / perSecond);
}

// Echoes are taken and dropped in blocks of this many.
constexpr std::size_t kBlock = 64;

}  // namespace

std::uint32_t OneWireLink::allowanceFor(std::uint32_t latencyMs, std::size_t frames,
                                        std::int32_t baud) const {
    const std::uint32_t margin = std::clamp(latencyMs / 5, kMinMarginMs, kLateEchoMs);
    return std::max(kEchoDeadlineMs, wireMs(frames, baud) + latencyMs + margin);
}

std::uint32_t OneWireLink::allowanceMs(std::size_t frames, std::int32_t baud) const {
    return allowanceFor(latencyMs_, frames, baud);
}

void OneWireLink::noteRoundTrip(std::uint32_t roundTripMs) {
    roundTripMs = std::min(roundTripMs, kMaxLatencyMs);
    if (roundTripMs >= latencyMs_)
        latencyMs_ = roundTripMs;
    else
        latencyMs_ -= (latencyMs_ - roundTripMs + 7) / 8;
}

void OneWireLink::followSession() {
    const std::uint32_t now = port_.portSession();
    if (session_ && *session_ == now) return;
    session_ = now;
    doubt_ = true;
    freshPort_ = true;
    if (owedSession_ != now) owed_ = 0;
}

OneWireLink::Taken OneWireLink::takeEchoes(std::uint8_t* echoes, std::size_t count,
                                           std::uint32_t deadline, std::size_t coming) {
    coming = std::max(coming, count);
    Taken taken;
    const auto read = [&] {
        std::int32_t received = 0;
        const auto wanted = static_cast<std::int32_t>(count - taken.count);
        port_.RxDataCOM(echoes + taken.count, wanted, &received);
        taken.count += static_cast<std::size_t>(std::clamp(received, 0, wanted));
    };
    // The first read comes before the clock is looked at, so echoes already
    // waiting are taken even if the deadline has passed meanwhile.
    read();
    taken.waiting = taken.count;
    while (taken.count < count) {
        const std::uint32_t now = clock_.GetTickCount();
        if (tickLater(now, deadline)) break;
        // Sleep until echoes are ready or just past the deadline; one last
        // read follows either way.
        port_.waitEchoes(static_cast<std::int32_t>(coming - taken.count),
                         static_cast<std::int32_t>(deadline - now) + 1);
        read();
    }
    return taken;
}

std::uint32_t OneWireLink::probeFor(std::uint32_t sinceSentMs) const {
    // Found long after it was sent (a retry seconds later), the echo may
    // have taken anything up to the slowest link followed; found soon after,
    // at most twice what the missed reset allowed, so that a probe costs
    // little more than the calls around it.
    if (sinceSentMs >= kMaxLatencyMs) return kMaxLatencyMs;
    return std::min(sinceSentMs, 2 * owedAllowanceMs_);
}

void OneWireLink::owe(int count, std::uint32_t deadline, std::uint32_t sentAt, bool reset) {
    owed_ = count;
    owedUntil_ = deadline + kLateEchoMs;
    // A link that answered the last reset and misses this one has more
    // likely slowed down than gone: its echo is awaited for as long as any
    // link is followed, so that it cannot pass for a later reset's.
    if (reset && resetAnswered_ && tickLater(sentAt + kMaxLatencyMs, owedUntil_))
        owedUntil_ = sentAt + kMaxLatencyMs;
    owedSentAt_ = sentAt;
    owedAllowanceMs_ = deadline - sentAt;
    owedReset_ = reset;
    owedSession_ = port_.portSession();
}

bool OneWireLink::dropOwedEchoes(std::uint32_t deadline, bool learn) {
    std::array<std::uint8_t, kBlock> dropped{};
    while (owed_ > 0) {
        const std::uint32_t now = clock_.GetTickCount();
        // A slow link's late echoes are awaited the longer.
        const std::uint32_t until = owedUntil_ + latencyMs_;
        if (tickLater(now, until)) {
            // Written off. A reset's echo that came after all says the link
            // is slower than its deadline: the next reset waits that long.
            if (learn && owedReset_) {
                std::int32_t received = 0;
                port_.RxDataCOM(dropped.data(), 1, &received);
                if (received == 1) probeMs_ = probeFor(now - owedSentAt_);
            }
            doubt_ = true;
            break;
        }
        const Taken taken = takeEchoes(dropped.data(), std::min<std::size_t>(dropped.size(), owed_),
                                       tickLater(deadline, until) ? until : deadline);
        if (taken.count > 0) {
            if (learn && owedReset_) {
                // Seen coming in, it is a round trip; found waiting, only a
                // bound for the next reset to measure against.
                const std::uint32_t took = clock_.GetTickCount() - owedSentAt_;
                if (taken.waiting == 0)
                    noteRoundTrip(took);
                else
                    probeMs_ = probeFor(took);
            }
            owed_ -= static_cast<int>(taken.count);
        } else if (tickLater(clock_.GetTickCount(), deadline)) {
            // Still owed: the next call waits on for them.
            return false;
        }
    }
    owed_ = 0;
    return true;
}

bool OneWireLink::BusReset() {
    followSession();
    // With no port open nothing can answer, and the next open starts afresh.
    const bool fresh = port_.portOpen() && std::exchange(freshPort_, false);
    const std::uint32_t allowance = allowanceMs(1, kResetBaud);
    const std::uint32_t latencyBefore = latencyMs_;
    std::optional<std::uint32_t> callDeadline;
    // The line mode comes first: echoes still owed are taken at it.
    const bool modeSet = owed_ > 0;
    if (modeSet) {
        port_.SetModCOM(kResetBaud, 8, 0, 0, 1, 0);
        callDeadline = clock_.GetTickCount() + allowance;
        if (!dropOwedEchoes(*callDeadline, true)) {
            presenceFlag_ = false;
            return false;
        }
    }
    // A probe, learnt from a late echo (perhaps just now), gives this reset
    // the time that echo took.
    const std::optional<std::uint32_t> probe = std::exchange(probeMs_, std::nullopt);
    if (modeSet)
        port_.PurgeCOM();
    else
        port_.setModeAndPurge(kResetBaud, 8);
    doubt_ = false;
    port_.TxByteCOM(0xF0);
    const std::uint32_t sentAt = clock_.GetTickCount();
    std::uint32_t deadline = callDeadline.value_or(sentAt + allowance);
    // A latency learnt while dropping what was owed holds for this reset too.
    if (latencyMs_ > latencyBefore) {
        const std::uint32_t longer = sentAt + allowanceMs(1, kResetBaud);
        if (tickLater(longer, deadline)) deadline = longer;
    }
    if (probe || fresh) {
        const std::uint32_t probing =
            sentAt + allowanceFor(fresh ? kMaxLatencyMs : *probe, 1, kResetBaud);
        if (tickLater(probing, deadline)) deadline = probing;
    }
    std::uint8_t echo = 0;
    const bool came = takeEchoes(&echo, 1, deadline).count == 1;
    // The reset pulse holds the low four bits low, so its echo has them 0. One
    // that does not is a slot's echo that came after its call had taken
    // another for it (a doubled echo, say): the reset's own is behind it, and
    // taking that one brings the echoes back in step.
    while (came && (echo & 0x0F) != 0) {
        std::uint8_t next = 0;
        if (takeEchoes(&next, 1, deadline).count == 0) break;
        echo = next;
    }
    if (came && fresh)
        latencyMs_ = std::min(clock_.GetTickCount() - sentAt, kMaxLatencyMs);
    else if (came)
        noteRoundTrip(clock_.GetTickCount() - sentAt);
    else
        owe(1, deadline, sentAt, true);
    resetAnswered_ = came;
    const bool presence = came && echo != 0xF0;
    presenceFlag_ = presence;
    return presence;
}

bool OneWireLink::beginSlots(std::size_t slots, std::optional<std::uint32_t>& callDeadline) {
    port_.SetModCOM(kSlotBaud, 8, 0, 0, 1, 0);
    followSession();
    if (owed_ > 0) {
        callDeadline = clock_.GetTickCount() + allowanceMs(slots, kSlotBaud);
        if (!dropOwedEchoes(*callDeadline, false)) return false;
    }
    if (doubt_) {
        port_.PurgeCOM();
        doubt_ = false;
    }
    return true;
}

void OneWireLink::touchBytes(std::span<std::uint8_t> bytes, std::size_t crcFrom) {
    if (bytes.empty()) return;
    const std::size_t slots = bytes.size() * 8;
    std::optional<std::uint32_t> callDeadline;
    if (!beginSlots(slots, callDeadline)) {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xFF});
        if (crcFrom > 0) crc8_ = 0;
        return;
    }
    const std::uint32_t allowance = allowanceMs(slots, kSlotBaud);
    for (const std::uint8_t value : bytes)
        for (int slot = 0; slot < 8; ++slot) port_.TxByteCOM(((value >> slot) & 1) ? 0xFF : 0x00);
    const std::uint32_t sentAt = clock_.GetTickCount();
    const std::uint32_t deadline = callDeadline.value_or(sentAt + allowance);

    std::array<std::uint8_t, kBlock> echoes{};
    std::size_t next = 0;  // the byte the next echo belongs to
    while (next < bytes.size()) {
        const std::size_t block = std::min(bytes.size() - next, kBlock / 8);
        const std::size_t taken =
            takeEchoes(echoes.data(), block * 8, deadline, slots - next * 8).count;
        for (std::size_t i = 0; i < taken; ++i) {
            const std::size_t byte = next + i / 8;
            if (i % 8 == 0 && crcFrom > 0 && byte == crcFrom) crc8_ = 0;
            const bool bit = (echoes[i] & 1) != 0;
            crc8_ = crc8UpdateBit(crc8_, bit);
            if (i % 8 == 7) {
                std::uint8_t w = 0;
                for (std::size_t s = 0; s < 8; ++s)
                    w |= static_cast<std::uint8_t>((echoes[i - 7 + s] & 1) << s);
                bytes[byte] = w;
            }
        }
        if (taken < block * 8) {
            // The restart comes whether or not the bytes before it came.
            if (crcFrom > 0 && next * 8 + taken <= crcFrom * 8) crc8_ = 0;
            const std::size_t failed = next + taken / 8;
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(failed), bytes.end(),
                      std::uint8_t{0xFF});
            owe(static_cast<int>(slots - next * 8 - taken), deadline, sentAt, false);
            return;
        }
        next += block;
    }
}

std::size_t OneWireLink::touchSlots(std::span<std::uint8_t> levels) {
    if (levels.empty()) return 0;
    std::optional<std::uint32_t> callDeadline;
    if (!beginSlots(levels.size(), callDeadline)) {
        std::fill(levels.begin(), levels.end(), std::uint8_t{1});
        return 0;
    }
    const std::uint32_t allowance = allowanceMs(levels.size(), kSlotBaud);
    for (const std::uint8_t level : levels) port_.TxByteCOM(level != 0 ? 0xFF : 0x00);
    const std::uint32_t sentAt = clock_.GetTickCount();
    const std::uint32_t deadline = callDeadline.value_or(sentAt + allowance);

    std::array<std::uint8_t, kBlock> echoes{};
    std::size_t next = 0;
    while (next < levels.size()) {
        const std::size_t block = std::min(levels.size() - next, kBlock);
        const std::size_t taken =
            takeEchoes(echoes.data(), block, deadline, levels.size() - next).count;
        for (std::size_t i = 0; i < taken; ++i) levels[next + i] = echoes[i] & 1;
        next += taken;
        if (taken < block) {
            std::fill(levels.begin() + static_cast<std::ptrdiff_t>(next), levels.end(),
                      std::uint8_t{1});
            owe(static_cast<int>(levels.size() - next), deadline, sentAt, false);
            return next;
        }
    }
    return next;
}

std::uint8_t OneWireLink::TouchByte(std::uint8_t value) {
    std::uint8_t byte = value;
    touchBytes(std::span<std::uint8_t>(&byte, 1));
    return byte;
}

void OneWireLink::readBytes(std::span<std::uint8_t> bytes) {
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xFF});
    touchBytes(bytes);
}

}  // namespace thermo
