#pragma once
// Gathers the good readings of one minute into its row. A reading from a
// later minute (or from another sensor or port) closes the row being
// gathered; so does a look at the clock once the minute is over, so the row
// is written within moments of the minute's end even when no further reading
// comes. A minute without readings gives no row.

#include <cstdint>
#include <optional>
#include <string>

#include "history/minute_row.h"

namespace thermo {

// A moment as the clock gives it: UTC seconds and the offset then in force.
struct Moment {
    std::int64_t utcSeconds = 0;
    std::int32_t utcOffset = 0;
};

class MinuteAggregator {
  public:
    // Takes one reading at `when`; returns the row it closed, if any.
    [[nodiscard]] std::optional<MinuteRow> add(std::int16_t rawSixteenths, Moment when,
                                               const std::string& sensor, const std::string& port);
    // The row being gathered, closed if its minute is over at `now`.
    [[nodiscard]] std::optional<MinuteRow> closeIfOver(Moment now);
    // The row being gathered, closed now (shut-down).
    [[nodiscard]] std::optional<MinuteRow> close();
    // A row is being gathered; its sensor's serial, its minute's start.
    bool gathering() const { return count_ > 0; }
    const std::string& sensor() const { return sensor_; }
    std::int64_t minute() const { return minute_; }

  private:
    MinuteRow rowOf() const;

    std::int64_t minute_ = 0;
    std::int32_t offset_ = 0;
    std::string sensor_;
    std::string port_;
    std::int64_t sum_ = 0;
    std::int32_t min_ = 0;
    std::int32_t max_ = 0;
    int count_ = 0;
};

}  // namespace thermo
