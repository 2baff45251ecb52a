/*
 * Turns one UART frame into the waveform on the 1-Wire line and back into what the receiver reads.
 * exchangeFrame lays out the bits TxD sends, merges its low stretches, presents each stretch to
 * the attached devices in time order as a reset or a slot, collects the stretches they hold low,
 * and samples the union at the receiver's bit centres. Device state advances inside that call, so
 * frames have to be sent in protocol order. Line faults act on the way, and their random draws
 * come from one generator that reseed restarts.
 */
#include "sim/adapter_bus.h"

#include <cstdlib>
#include <vector>

#include "link/crc8.h"

namespace thermo {

namespace {

// Microseconds from the falling edge of the start bit; from is included and to is not.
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
    // Even parity makes the total number of ones even: 0x07 has three, so its parity bit is 1, and
    // 0 with odd parity.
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
    : nowMs_(std::move(nowMs)), seed_(seed), random_(seed) {
    sensors_.push_back({std::make_unique<Ds18b20Device>(nowMs_, seed), false});
}

Ds18b20Device::Rom AdapterBus::sensorRom(int number) {
    // Codes spread over the search tree: some part at the first bits, some
    // only deep in the serial number (6 and 8 against sensor 1).
    static constexpr std::uint8_t kSerials[kMaxSensors - 1][6] = {
        {0x6B, 0x3D, 0x8A, 0x0C, 0x00, 0x00}, {0xFF, 0x4C, 0x02, 0x93, 0x16, 0x05},
        {0x11, 0x9E, 0x47, 0x05, 0x00, 0x00}, {0xD4, 0x07, 0x6A, 0x01, 0x00, 0x00},
        {0xA2, 0x1C, 0x5B, 0x02, 0x00, 0x00}, {0x3C, 0x01, 0xB5, 0x7F, 0x14, 0x01},
        {0xA3, 0x1C, 0x5B, 0x01, 0x00, 0x00},
    };
    if (number <= 1 || number > kMaxSensors) return Ds18b20Device::defaultRom();
    Ds18b20Device::Rom rom{0x28};
    for (int i = 0; i < 6; ++i) rom[static_cast<std::size_t>(i + 1)] = kSerials[number - 2][i];
    rom[7] = crc8(std::span<const std::uint8_t>(rom.data(), 7));
    return rom;
}

AdapterBus::Attached& AdapterBus::attached(int number) {
    if (number < 1 || number > sensorCount()) std::abort();
    return sensors_[static_cast<std::size_t>(number - 1)];
}

const AdapterBus::Attached& AdapterBus::attached(int number) const {
    if (number < 1 || number > sensorCount()) std::abort();
    return sensors_[static_cast<std::size_t>(number - 1)];
}

Ds18b20Device& AdapterBus::sensor(int number) { return *attached(number).device; }
const Ds18b20Device& AdapterBus::sensor(int number) const { return *attached(number).device; }

Ds18b20Device* AdapterBus::addSensor() {
    if (sensorCount() >= kMaxSensors) return nullptr;
    const int number = sensorCount() + 1;
    auto device =
        std::make_unique<Ds18b20Device>(nowMs_, seed_ + static_cast<std::uint32_t>(number));
    device->setRom(sensorRom(number));
    // Later sensors follow sensor 1 as it stands now: sensor 3 starts 2 x 0.5 = 1 degree above it,
    // and later changes to sensor 1 do not carry over.
    device->setTemperature(sensor(1).temperature() + (number - 1) * sensorTemperatureStep());
    device->setConversionTimeMs(sensor(1).conversionTimeMs());
    sensors_.push_back({std::move(device), false});
    // The device sits behind a unique_ptr, so this pointer stays valid when the vector grows.
    return sensors_.back().device.get();
}

Ds18b20Device* AdapterBus::addOtherDevice(std::uint8_t family) {
    if (otherDeviceCount() >= kMaxOtherDevices) return nullptr;
    const auto index = static_cast<std::uint8_t>(otherDeviceCount());
    auto device = std::make_unique<Ds18b20Device>(nowMs_, seed_ + 100u + index);
    Ds18b20Device::Rom rom{family, static_cast<std::uint8_t>(0x5E + index), 0x1A, 0x7C, 0x0B};
    rom[7] = crc8(std::span<const std::uint8_t>(rom.data(), 7));
    device->setRom(rom);
    device->setRomOnly(true);
    others_.push_back({std::move(device), false});
    return others_.back().device.get();
}

const Ds18b20Device& AdapterBus::otherDevice(int index) const {
    if (index < 0 || index >= otherDeviceCount()) std::abort();
    return *others_[static_cast<std::size_t>(index)].device;
}

// The entry stays in the list, so the other sensors keep their numbers.
void AdapterBus::removeSensor(int number) { attached(number).removed = true; }

void AdapterBus::returnSensor(int number) {
    Attached& a = attached(number);
    // Only a sensor that was away restarts; returning one still attached leaves its registers and
    // phase alone.
    if (a.removed) a.device->powerOn();
    a.removed = false;
}

bool AdapterBus::sensorRemoved(int number) const { return attached(number).removed; }

void AdapterBus::reseed(std::uint32_t seed) {
    seed_ = seed;
    random_.seed(seed);
    for (std::size_t i = 0; i < sensors_.size(); ++i)
        sensors_[i].device->reseed(seed + static_cast<std::uint32_t>(i));
    for (std::size_t i = 0; i < others_.size(); ++i)
        others_[i].device->reseed(seed + 100u + static_cast<std::uint32_t>(i));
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
    // Neither this case nor the next lets a device see an edge, so the devices' protocol state
    // stays where it was.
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
    // Index -1 is the start bit, so the first run always begins there; index b spans (b + 1) to (b
    // + 2) bit times.
    for (int bit = -1; bit < static_cast<int>(levels.size());) {
        if (bit >= 0 && levels[static_cast<std::size_t>(bit)]) {
            ++bit;
            continue;
        }
        const int first = bit;
        while (bit + 1 < static_cast<int>(levels.size()) &&
               !levels[static_cast<std::size_t>(bit + 1)])
            ++bit;
        // 0xF0 at 9600 baud has the start bit and four 0 bits low, 5 x 104.2 = 521 us: a reset.
        // 0xFF at 115200 baud is low for 8.7 us only: a slot that writes 1 or reads.
        masterLows.push_back({(first + 1) * txBitUs, (bit + 2) * txBitUs});
        ++bit;
    }

    // Every device on the bus sees each falling edge and answers on the
    // line; the line is low where any of them holds it low.
    std::vector<Ds18b20Device*> present;
    if (!faults_.noSensor)
        for (std::vector<Attached>* list : {&sensors_, &others_})
            for (Attached& a : *list)
                if (!a.removed) present.push_back(a.device.get());
    std::vector<Interval> sensorLows;
    for (const Interval& low : masterLows) {
        if (present.empty()) break;
        const double length = low.to - low.from;
        if (length >= kResetMinUs) {
            for (Ds18b20Device* device : present) device->reset();
            const double start = low.to + kPresenceDelayUs;
            // For 0xF0 at 9600 baud the pulse runs from 551 to 671 us. Bit 4 is sampled at 573 us
            // and reads 0, bit 5 at 677 us reads 1, so the echo is 0xE0.
            sensorLows.push_back({start, start + kPresenceUs});
        } else {
            const bool writesOne = length < kMasterSampleUs;
            bool level = true;
            // slot() stands first in the test so that every device takes part in the slot, even
            // when its data is stuck high or another has already pulled the line low.
            for (Ds18b20Device* device : present)
                if (!device->slot(writesOne) && !device->stuckHigh()) level = false;
            // The hold starts at the master's own falling edge. For 0xFF at 115200 baud it covers
            // the samples at 13.0 and 21.7 us but not the one at 30.4 us, so a 0 echoes as 0xFC.
            if (!level && !faults_.stuckHigh)
                sensorLows.push_back({low.from, low.from + kZeroHoldUs});
        }
    }

    // The receiver starts on the falling edge of the start bit and samples
    // the middle of each of its own bit times.
    const double rxBitUs = 1e6 / static_cast<double>(line.rxBaud);
    auto highAt = [&](int bitAfterStart) {
        // The first data bit is index 0, and its middle lies 1.5 bit times after the edge because
        // the start bit comes first.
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
        // Parity is checked against the byte after the faults above, so a changed byte can also
        // raise a parity error.
        frame.parityError = highAt(next) != parityLevel(frame.byte, line.parity);
        ++next;
    }
    // next is now the first stop bit; a second one is not sampled.
    frame.framingError = !highAt(next);
    return frame;
}

}  // namespace thermo
