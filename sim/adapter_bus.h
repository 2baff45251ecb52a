#pragma once
// The passive RS-232 adapter and its 1-Wire bus, seen from the UART: for each
// byte sent at a given baud rate it works out, as the wire would, where the
// line is held low (by TxD during the start bit and the 0 data bits, by the
// devices during their presence pulses and their 0 bits), lets every device
// on the bus see every falling edge as a reset (low for 480 us or more) or a
// time slot, and returns the byte the UART receives back: the line level
// sampled in the middle of each data bit. The bus is wired-AND: one pull-up,
// and any device holding the line low makes it low, so a reset is answered
// when any device is present and a slot reads 0 when any device sends 0.
//
// The bus holds one DS18B20 from the start (sensor 1) and up to kMaxSensors
// in all; devices of other families answer ROM commands only. Sensors are
// numbered from 1 in the order they were added. Faults can be switched on
// while it runs.

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "sim/ds18b20_device.h"

namespace thermo {

struct BusFaults {
    bool noSensor = false;   // adapter present, no sensor: the echo equals the byte sent
    bool noAdapter = false;  // nothing on the port: no echo at all
    bool shorted = false;    // data line shorted to ground: every echo is 0x00
    // Every device answers resets but its data stays high: reads are all
    // ones (one sensor's own: Ds18b20Device::setStuckHigh).
    bool stuckHigh = false;
    double bitErrorRate = 0.0;  // chance per byte that the echo's first data bit is flipped
    // Chance per byte that noise on the line replaces its echo by a random
    // byte (whose first data bit is then wrong half of the time).
    double echoNoiseRate = 0.0;
};

enum class Parity { None, Even, Odd, Mark, Space };

// The frame the UART sends and expects, as its line settings make it. The
// transmitter and the receiver may run at different rates.
struct LineSettings {
    std::int32_t txBaud = 9600;
    std::int32_t rxBaud = 9600;
    int dataBits = 8;  // 5 to 8
    Parity parity = Parity::None;
    int stopBits = 1;  // 1 or 2
};

// What the receiving UART makes of the line during one echo frame.
struct ReceivedFrame {
    std::uint8_t byte = 0;      // the data bits, bits above dataBits zero
    bool parityError = false;   // the parity bit does not match (never with Parity::None)
    bool framingError = false;  // the line was low where the stop bit belongs
};

class AdapterBus {
  public:
    // Line timing of the sensor, in microseconds from the falling edge.
    static constexpr double kResetMinUs = 480.0;
    static constexpr double kMasterSampleUs = 30.0;   // when the sensor reads a written bit
    static constexpr double kZeroHoldUs = 30.0;       // how long it holds a 0 bit low
    static constexpr double kPresenceDelayUs = 30.0;  // after the reset pulse ends
    static constexpr double kPresenceUs = 120.0;

    static constexpr int kMaxSensors = 8;
    static constexpr int kMaxOtherDevices = 4;

    explicit AdapterBus(Ds18b20Device::Clock nowMs, std::uint32_t seed = 1);

    // Sensor `number` (1 to sensorCount()); a number out of range is a
    // programming error and aborts.
    Ds18b20Device& sensor(int number = 1);
    const Ds18b20Device& sensor(int number = 1) const;
    int sensorCount() const { return static_cast<int>(sensors_.size()); }
    // Adds the next sensor, with the ROM code sensorRom() gives its number
    // and sensor 1's temperature plus sensorTemperatureStep() per number;
    // none beyond kMaxSensors.
    Ds18b20Device* addSensor();
    // The ROM code the bus gives sensor `number`: sensor 1 has
    // Ds18b20Device::defaultRom(), the others distinct family-0x28 codes
    // with valid CRCs.
    static Ds18b20Device::Rom sensorRom(int number);
    static constexpr double sensorTemperatureStep() { return 0.5; }

    // A device of another family (a DS2401 serial number is family 0x01)
    // that answers READ, MATCH, SKIP and SEARCH ROM and no function command;
    // its ROM code is made from the family and its number. None beyond
    // kMaxOtherDevices.
    Ds18b20Device* addOtherDevice(std::uint8_t family);
    int otherDeviceCount() const { return static_cast<int>(others_.size()); }
    const Ds18b20Device& otherDevice(int index) const;  // from 0

    BusFaults& faults() { return faults_; }

    // A sensor pulled off the bus, and plugged back in: it loses its supply
    // while away, so it comes back in its power-on state (85 degC, EEPROM
    // values) and answers resets again.
    void removeSensor(int number = 1);
    void returnSensor(int number = 1);
    bool sensorRemoved(int number = 1) const;

    void reseed(std::uint32_t seed);

    // The echo of one frame of `dataBits` data bits at `baud`, or none.
    std::optional<std::uint8_t> exchange(std::uint8_t byte, std::int32_t baud, int dataBits = 8);
    // The same for any frame a UART can be set to: parity and stop bits
    // lengthen it, a receiver at another rate samples the line at its own bit
    // times. None when nothing comes back (no adapter, a rate of 0).
    std::optional<ReceivedFrame> exchangeFrame(std::uint8_t byte, const LineSettings& line);

    // Time on the wire of one frame (start, data, stop bits), in microseconds.
    static double frameMicros(std::int32_t baud, int dataBits = 8);
    static double frameMicros(const LineSettings& line);

  private:
    struct Attached {
        std::unique_ptr<Ds18b20Device> device;
        bool removed = false;
    };

    Attached& attached(int number);
    const Attached& attached(int number) const;
    Ds18b20Device::Clock nowMs_;
    std::uint32_t seed_;
    std::vector<Attached> sensors_;
    std::vector<Attached> others_;
    BusFaults faults_;
    std::mt19937 random_;
};

}  // namespace thermo
