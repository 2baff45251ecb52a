#pragma once
// One DS18B20 on a 1-Wire bus, at the level of resets and time slots: the ROM
// commands (READ, MATCH, SKIP, SEARCH, ALARM SEARCH ROM) and the function
// commands (CONVERT T, READ/WRITE/COPY SCRATCHPAD, RECALL E2, READ POWER
// SUPPLY). A conversion takes a set time; until it ends the scratchpad keeps
// the previous result (85 degC after power-on) and read slots return 0.
// Externally powered, as both passive adapters supply Vcc from DTR; a weak
// DTR line may sag under the conversion current, and the sensor then starts
// over in its power-on state (brownouts).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace thermo {

class Ds18b20Device {
  public:
    using Rom = std::array<std::uint8_t, 8>;
    using Scratchpad = std::array<std::uint8_t, 9>;
    using Clock = std::function<std::uint32_t()>;  // milliseconds, may wrap

    // 28 A2 1C 5B 01 00 00 96: family 0x28, a valid CRC.
    static Rom defaultRom();
    static std::int16_t encodeCelsius(double celsius, std::uint8_t config);

    explicit Ds18b20Device(Clock nowMs, std::uint32_t seed = 1);

    void setTemperature(double celsius) { temperature_ = celsius; }
    double temperature() const { return temperature_; }
    void setConversionTimeMs(std::uint32_t ms) { conversionMs_ = ms; }
    std::uint32_t conversionTimeMs() const { return conversionMs_; }
    void setRom(const Rom& rom) { rom_ = rom; }
    const Rom& rom() const { return rom_; }
    // The ROM as sent on the bus: its CRC byte spoiled when asked to.
    Rom romOnBus() const;
    void setCorruptRomCrc(bool on) { corruptRomCrc_ = on; }
    bool corruptRomCrc() const { return corruptRomCrc_; }
    // Back to the power-on state: 85 degC in the temperature register, TH, TL
    // and the configuration loaded from the EEPROM, which keeps what COPY
    // SCRATCHPAD stored (a new device holds 75, 70 and 12-bit resolution).
    void powerOn();
    // The chance (0 to 1) that the supply fails during a conversion, at a
    // random moment of it: the conversion is lost and the sensor is back in
    // its power-on state, deaf to the rest of the bus transaction.
    void setBrownoutRate(double rate) { brownoutRate_ = rate; }
    double brownoutRate() const { return brownoutRate_; }
    // The supply collapses at every conversion (a DTR line that cannot give
    // the conversion current), at a random moment of it.
    void setSupplyCollapse(bool on) { supplyCollapse_ = on; }
    bool supplyCollapse() const { return supplyCollapse_; }
    void reseed(std::uint32_t seed) { random_.seed(seed); }
    // The device answers resets and sees every slot, but its data never
    // pulls the line low: it reads as all ones.
    void setStuckHigh(bool on) { stuckHigh_ = on; }
    bool stuckHigh() const { return stuckHigh_; }
    // A device of another family: ROM commands only, every function command
    // leaves it idle until the next reset.
    void setRomOnly(bool on) { romOnly_ = on; }
    bool romOnly() const { return romOnly_; }

    // A reset pulse: the device answers with a presence pulse (always true)
    // and waits for a ROM command.
    bool reset();
    // One time slot. `masterWritesOne` is what the master wrote (a read slot
    // writes one). Returns the level the device leaves on the line: false
    // when it holds the line low to send a 0.
    bool slot(bool masterWritesOne);

    Scratchpad scratchpad();

  private:
    enum class Phase {
        Idle,        // not addressed: ignores slots until the next reset
        RomCommand,  // receiving the ROM command
        MatchRom,    // receiving 64 ROM bits
        SearchRom,   // bit, complement, master's choice, 64 times
        FunctionCommand,
        Transmit,    // sending txBits_, then ones
        Receive,     // receiving bytes for WRITE SCRATCHPAD
        Converting,  // read slots: 0 while busy, 1 when done
    };

    void beginReceiveByte(Phase phase);
    void onRomCommand(std::uint8_t command);
    void onFunctionCommand(std::uint8_t command);
    void transmitBytes(const std::uint8_t* bytes, std::size_t count);
    void updateConversion();
    bool alarmCondition();
    bool searchBit(bool masterWritesOne);

    Clock nowMs_;
    Rom rom_;
    bool corruptRomCrc_ = false;
    bool stuckHigh_ = false;
    bool romOnly_ = false;
    double temperature_ = 20.0;
    std::uint32_t conversionMs_ = 500;

    std::array<std::uint8_t, 3> eeprom_{};     // TH, TL, configuration
    std::array<std::uint8_t, 8> registers_{};  // scratchpad bytes 0..7
    bool converting_ = false;
    std::uint32_t conversionStart_ = 0;
    double conversionCelsius_ = 0.0;
    double brownoutRate_ = 0.0;
    bool supplyCollapse_ = false;
    std::optional<std::uint32_t> brownoutAfterMs_;  // of the running conversion
    std::mt19937 random_;

    Phase phase_ = Phase::Idle;
    std::uint8_t rxByte_ = 0;
    int rxBits_ = 0;
    std::vector<std::uint8_t> rxBytes_;
    std::vector<bool> txBits_;
    std::size_t txIndex_ = 0;
    bool functionAfterTransmit_ = false;  // READ ROM hands over to a function command
    int bitIndex_ = 0;                    // MATCH / SEARCH ROM: which ROM bit
    int searchStep_ = 0;                  // SEARCH ROM: 0 bit, 1 complement, 2 master's choice
};

}  // namespace thermo
