#include "sim/adapter_bus.h"

#include <vector>

namespace thermo::sim {

namespace {

struct Interval {
    double from;
    double to;
};

bool covers(const std::vector<Interval>& lows, double t) {
    for (const Interval& low : lows)
        if (t >= low.from && t < low.to) return true;
    return false;
}

}  // namespace

AdapterBus::AdapterBus(Ds18b20Device::Clock nowMs, std::uint32_t seed)
    : sensor_(std::move(nowMs)), random_(seed) {}

double AdapterBus::frameMicros(std::int32_t baud, int dataBits) {
    return (dataBits + 2) * 1e6 / static_cast<double>(baud);
}

std::optional<std::uint8_t> AdapterBus::exchange(std::uint8_t byte, std::int32_t baud,
                                                 int dataBits) {
    if (faults_.noAdapter || baud <= 0) return std::nullopt;
    if (faults_.shorted) return std::uint8_t{0x00};

    const double bitUs = 1e6 / static_cast<double>(baud);
    // Where TxD holds the line low: the start bit and every 0 data bit,
    // merged into runs.
    std::vector<Interval> masterLows;
    auto masterLow = [&](int bit) { return bit < 0 || ((byte >> bit) & 1) == 0; };
    for (int bit = -1; bit < dataBits; ++bit) {
        if (!masterLow(bit)) continue;
        const double from = (bit + 1) * bitUs;
        const double to = from + bitUs;
        if (!masterLows.empty() && masterLows.back().to >= from)
            masterLows.back().to = to;
        else
            masterLows.push_back({from, to});
    }

    // The sensor sees each falling edge and answers on the line.
    std::vector<Interval> sensorLows;
    const bool sensorPresent = !faults_.noSensor;
    for (const Interval& low : masterLows) {
        if (!sensorPresent) break;
        const double length = low.to - low.from;
        if (length >= kResetMinUs) {
            sensor_.reset();
            const double start = low.to + kPresenceDelayUs;
            sensorLows.push_back({start, start + kPresenceUs});
        } else {
            const bool writesOne = length < kMasterSampleUs;
            const bool level = sensor_.slot(writesOne);
            if (!level && !faults_.stuckHigh) sensorLows.push_back({low.from, low.from + kZeroHoldUs});
        }
    }

    std::uint8_t echo = 0;
    for (int bit = 0; bit < dataBits && bit < 8; ++bit) {
        const double t = (bit + 1.5) * bitUs;
        const bool low = covers(masterLows, t) || covers(sensorLows, t);
        if (!low) echo |= static_cast<std::uint8_t>(1u << bit);
    }
    if (faults_.bitErrorRate > 0.0) {
        std::bernoulli_distribution flip(faults_.bitErrorRate);
        if (flip(random_)) echo ^= 0x01;
    }
    return echo;
}

}  // namespace thermo::sim
