#pragma once
// The millisecond tick count the bus deadlines are taken on: 32 bits,
// wrapping about every 49.7 days. Deadlines compare by signed difference, so a
// wait that straddles the wrap stays as short as any other.

#include <cstdint>

namespace thermo {

class TickClock {
  public:
    virtual ~TickClock() = default;
    virtual std::uint32_t GetTickCount() = 0;
};

// True when tick `a` is later than tick `b`, across the wrap.
inline bool tickLater(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) > 0;
}

// The monotonic system clock.
class SteadyTickClock final : public TickClock {
  public:
    std::uint32_t GetTickCount() override;
};

// A clock that moves only when told to; tests and the in-process simulator
// drive it.
class ManualTickClock final : public TickClock {
  public:
    explicit ManualTickClock(std::uint32_t start = 0) : now_(start) {}
    std::uint32_t GetTickCount() override { return now_; }
    void advance(std::uint32_t ms) { now_ += ms; }
    void set(std::uint32_t now) { now_ = now; }

  private:
    std::uint32_t now_;
};

}  // namespace thermo
