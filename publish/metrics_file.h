#pragma once
// The Prometheus text file for node_exporter's textfile collector, replaced
// atomically at each shown reading and at each change of the adapter:
//
//   # HELP ds18b20_temperature_celsius ...
//   # TYPE ds18b20_temperature_celsius gauge
//   ds18b20_temperature_celsius{sensor="28A21C5B010000E3",port="COM1"} 21.4375
//   ds18b20_last_reading_timestamp_seconds{sensor="…",port="COM1"} 1766308478
//   ds18b20_readings_refused_total{reason="crc"} 3      (every reason, 0 too)
//   ds18b20_adapter_up{port="COM1"} 1
//
// HELP and TYPE lines for each, no timestamps (the collector stamps them).
// A temperature and a timestamp line for each sensor that has shown a
// reading, none before; a sensor the user named has its name as a third
// label: {sensor="28A21C5B010000E3",port="COM1",name="Outdoor"}.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/station_status.h"

namespace thermo {

// Why blocks were refused, as the metric's label gives it.
enum class RefusalReason {
    Crc,          // the scratchpad's CRC-8
    Power,        // the sensor restarted: it lost power
    PowerOn,      // 85.0 °C not proven
    Wiring,       // all 0x00 or all 0xFF
    Damaged,      // configuration, range or TL damaged
    Unfinished,   // still converting
    Unconverted,  // no conversion certain
    Unconfirmed,  // a jump or a damaging line, held back
    Disagreeing,  // two reads of one conversion
    Other,
};
inline constexpr std::size_t kRefusalReasons = 10;
std::string_view refusalLabel(RefusalReason reason);

// One sensor's last reading shown, and its name (empty: none given).
struct SensorMetric {
    ShownReading last;
    std::string name;

    friend bool operator==(const SensorMetric&, const SensorMetric&) = default;
};

struct MetricsSnapshot {
    // Each sensor on the bus that has shown a reading, in ROM order.
    std::vector<SensorMetric> sensors;
    std::array<std::uint64_t, kRefusalReasons> refused{};
    bool adapterUp = false;
    std::int32_t port = 0;  // the wanted port; 0: none
};

std::string metricsText(const MetricsSnapshot& snapshot);

}  // namespace thermo
