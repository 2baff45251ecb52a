#pragma once
// Today's lowest and highest reading, for the tray's tooltip: the readings
// shown since local midnight, from one sensor on one port. A reading of
// another local day, sensor or port starts the range afresh. After a restart
// the day's rows already in the temperature log count too (seed()), so the
// range does not begin again at every start.

#include <cstdint>
#include <optional>
#include <vector>

#include "history/minute_row.h"
#include "state/station_status.h"

namespace thermo {

struct DayRange {
    int year = 1970;
    int month = 1;
    int day = 1;
    std::int16_t lowest = 0;  // sixteenths of a degree
    std::int16_t highest = 0;
    // The port the readings came from.
    std::int32_t port = 0;

    bool isOn(const CivilTime& time) const {
        return time.year == year && time.month == month && time.day == day;
    }
    friend bool operator==(const DayRange&, const DayRange&) = default;
};

class TodayRange {
  public:
    // Takes one shown reading; true when the range changed.
    bool take(const ShownReading& reading);
    // Folds in the log's rows that lie on the local day of `reading` and came
    // from its port (and its sensor, when the reading names one), then the
    // reading itself; `serial` is the sensor as the rows name it.
    void seed(const std::vector<MinuteRow>& rows, const ShownReading& reading,
              const std::string& serial);

    // The range of the day `today` lies on; none when no reading was shown
    // that day.
    std::optional<DayRange> on(const CivilTime& today) const;
    // Whether a reading was taken at all.
    bool any() const { return range_.has_value(); }

  private:
    std::optional<DayRange> range_;
    RomCode sensor_ = kNoRomCode;
    std::int32_t port_ = 0;
};

}  // namespace thermo
