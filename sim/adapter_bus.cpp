#include "sim/adapter_bus.h"

#include <vector>

namespace thermo {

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

int dataBitsOf(const LineSettings& line) {
    return line.dataBits < 5 ? 5 : (line.dataBits > 8 ? 8 : line.dataBits);
}

// The level the transmitter puts in the parity bit for `data`.
bool parityLevel(std::uint8_t data, Parity parity) {
    const bool oddOnes = (__builtin_popcount(data) & 1) != 0;
    switch (parity) {
        case Parity::Even:
            return oddOnes;
        case Parity::Odd:
            return !oddOnes;
        case Parity::Mark:
            return true;
        case Parity::Space:
        case Parity::None:
            break;
    }
    return false;
}

}  // namespace

AdapterBus::AdapterBus(Ds18b20Device::Clock nowMs, std::uint32_t seed)
    : sensor_(std::move(nowMs), seed), random_(seed) {}

void AdapterBus::returnSensor() {
    if (sensorRemoved_) sensor_.powerOn();
    sensorRemoved_ = false;
}

double AdapterBus::frameMicros(std::int32_t baud, int dataBits) {
    return (dataBits + 2) * 1e6 / static_cast<double>(baud);
}

double AdapterBus::frameMicros(const LineSettings& line) {
    const int bits =
        1 + dataBitsOf(line) + (line.parity == Parity::None ? 0 : 1) + (line.stopBits == 2 ? 2 : 1);
    return bits * 1e6 / static_cast<double>(line.txBaud);
}

std::optional<std::uint8_t> AdapterBus::exchange(std::uint8_t byte, std::int32_t baud,
                                                 int dataBits) {
    LineSettings line;
    line.txBaud = baud;
    line.rxBaud = baud;
    line.dataBits = dataBits;
    const std::optional<ReceivedFrame> frame = exchangeFrame(byte, line);
    if (!frame) return std::nullopt;
    return frame->byte;
}

std::optional<ReceivedFrame> AdapterBus::exchangeFrame(std::uint8_t byte,
                                                       const LineSettings& line) {
    if (faults_.noAdapter || line.txBaud <= 0 || line.rxBaud <= 0) return std::nullopt;
    if (faults_.shorted) return ReceivedFrame{0x00, false, false};

    const int dataBits = dataBitsOf(line);
    const std::uint8_t data =
        static_cast<std::uint8_t>(byte & ((1u << static_cast<unsigned>(dataBits)) - 1));
    // The frame's bits after the start bit, as TxD sends them: data least
    // significant first, then the parity bit if any. Stop bits are high.
    std::vector<bool> levels;
    for (int bit = 0; bit < dataBits; ++bit) levels.push_back(((data >> bit) & 1) != 0);
    if (line.parity != Parity::None) levels.push_back(parityLevel(data, line.parity));

    const double txBitUs = 1e6 / static_cast<double>(line.txBaud);
    // Where TxD holds the line low: the start bit and every 0 bit, merged
    // into runs. Runs are found on whole bit indices, so floating point
    // cannot split one long low into two.
    std::vector<Interval> masterLows;
    for (int bit = -1; bit < static_cast<int>(levels.size());) {
        if (bit >= 0 && levels[static_cast<std::size_t>(bit)]) {
            ++bit;
            continue;
        }
        const int first = bit;
        while (bit + 1 < static_cast<int>(levels.size()) &&
               !levels[static_cast<std::size_t>(bit + 1)])
            ++bit;
        masterLows.push_back({(first + 1) * txBitUs, (bit + 2) * txBitUs});
        ++bit;
    }

    // The sensor sees each falling edge and answers on the line.
    std::vector<Interval> sensorLows;
    const bool sensorPresent = !faults_.noSensor && !sensorRemoved_;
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
            if (!level && !faults_.stuckHigh)
                sensorLows.push_back({low.from, low.from + kZeroHoldUs});
        }
    }

    // The receiver starts on the falling edge of the start bit and samples
    // the middle of each of its own bit times.
    const double rxBitUs = 1e6 / static_cast<double>(line.rxBaud);
    auto highAt = [&](int bitAfterStart) {
        const double t = (bitAfterStart + 1.5) * rxBitUs;
        return !covers(masterLows, t) && !covers(sensorLows, t);
    };
    ReceivedFrame frame;
    for (int bit = 0; bit < dataBits; ++bit)
        if (highAt(bit)) frame.byte |= static_cast<std::uint8_t>(1u << bit);
    if (faults_.bitErrorRate > 0.0) {
        std::bernoulli_distribution flip(faults_.bitErrorRate);
        if (flip(random_)) frame.byte ^= 0x01;
    }
    if (faults_.echoNoiseRate > 0.0) {
        std::bernoulli_distribution garble(faults_.echoNoiseRate);
        if (garble(random_))
            frame.byte = static_cast<std::uint8_t>(
                std::uniform_int_distribution<int>(0, (1 << dataBits) - 1)(random_));
    }
    int next = dataBits;
    if (line.parity != Parity::None) {
        frame.parityError = highAt(next) != parityLevel(frame.byte, line.parity);
        ++next;
    }
    frame.framingError = !highAt(next);
    return frame;
}

}  // namespace thermo
