#pragma once
// A measurement cycle over a simulated bus with several sensors, the
// window state told of them as identification would tell it, and a port
// that can damage the blocks of one sensor alone.

#include <QObject>
#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "link/ds18b20.h"
#include "link/serial_port.h"
#include "measure/measurement_cycle.h"
#include "tests/measure/measure_fixture.h"
#include "tests/support/forwarding_port.h"

namespace thermo::testing {

// Passes everything to the simulated port, and reads the `slot`th slot of
// the block MATCH ROM addresses to `victim` inverted, `times` times (each
// read of that block is one). Slots are counted from the first slot after
// the reset: MATCH ROM and its eight bytes are slots 0 to 71, READ
// SCRATCHPAD 72 to 79, the block from 80.
class DamagingPort final : public ForwardingPort {
  public:
    using ForwardingPort::ForwardingPort;

    RomCode victim = kNoRomCode;
    int slot = 80;  // bit 0 of the temperature register
    int times = 0;

    void TxByteCOM(std::int32_t value) override {
        bool damage = false;
        if (lineBaud() != OneWireLink::kSlotBaud) {
            // A reset: the link purged what came before it.
            flips_.clear();
            sent_.clear();
        } else {
            const int index = static_cast<int>(sent_.size());
            sent_.push_back((value & 0xFF) == 0xFF);
            damage = times > 0 && index == slot && addressed();
            if (damage) --times;
        }
        flips_.push_back(damage);
        ForwardingPort::TxByteCOM(value);
    }
    void RxDataCOM(std::uint8_t* buffer, std::int32_t maxCount, std::int32_t* received) override {
        ForwardingPort::RxDataCOM(buffer, maxCount, received);
        for (std::int32_t i = 0; i < *received && !flips_.empty(); ++i) {
            if (flips_.front()) buffer[i] = buffer[i] == 0xFF ? 0xFE : 0xFF;
            flips_.pop_front();
        }
    }

  private:
    // The transaction so far is MATCH ROM with the victim's code.
    bool addressed() const {
        if (sent_.size() < 72) return false;
        const auto byteAt = [this](std::size_t first) {
            std::uint8_t b = 0;
            for (std::size_t bit = 0; bit < 8; ++bit)
                if (sent_[first + bit]) b |= static_cast<std::uint8_t>(1u << bit);
            return b;
        };
        if (byteAt(0) != rom_command::kMatchRom) return false;
        for (std::size_t i = 0; i < victim.size(); ++i)
            if (byteAt(8 + 8 * i) != victim[i]) return false;
        return true;
    }

    std::vector<bool> sent_;
    std::deque<bool> flips_;
};

struct SeveralSensors : SimulatedLink {
    DamagingPort damaging{port};
    OneWireLink damagingLink{damaging, clock};
    WindowState window{state};
    ScriptedWallClock wall;
    WeatherFile weatherFile{window, wall};
    RecordingBoxes boxes;
    MeasurementCycle cycle{window, state, damagingLink, weatherFile, boxes};
    QTemporaryDir dir;
    int ticks = 0;

    // What the cycle told, by sensor.
    std::map<RomCode, std::vector<std::int16_t>> accepted;
    std::map<RomCode, int> missed;
    std::map<RomCode, QStringList> missedWhy;
    std::vector<ShownReading> chosenReadings;
    QStringList refused;
    std::vector<RomCode> gone, back, added;
    int searchesWanted = 0;

    // `n` sensors on the bus, 21.0, 21.5, ... degC; none told to the window.
    explicit SeveralSensors(int n) {
        while (bus.sensorCount() < n) bus.addSensor();
        for (int k = 1; k <= n; ++k) bus.sensor(k).setTemperature(21.0 + 0.5 * (k - 1));
        window.setIntervalValue(1);
        state.CurrentPort = 1;
        QObject::connect(
            &cycle, &MeasurementCycle::sensorReadingAccepted,
            [this](const ShownReading& r) { accepted[r.sensor].push_back(r.rawSixteenths); });
        QObject::connect(&cycle, &MeasurementCycle::sensorReadingMissed,
                         [this](const RomCode& rom, const QString& reason) {
                             ++missed[rom];
                             missedWhy[rom] << reason;
                         });
        QObject::connect(&cycle, &MeasurementCycle::readingAccepted,
                         [this](const ShownReading& r) { chosenReadings.push_back(r); });
        QObject::connect(&cycle, &MeasurementCycle::readingRefused,
                         [this](const QString& reason) { refused << reason; });
        QObject::connect(&cycle, &MeasurementCycle::sensorGone,
                         [this](const RomCode& rom) { gone.push_back(rom); });
        QObject::connect(&cycle, &MeasurementCycle::sensorBack,
                         [this](const RomCode& rom) { back.push_back(rom); });
        QObject::connect(&cycle, &MeasurementCycle::sensorAdded,
                         [this](const RomCode& rom) { added.push_back(rom); });
        QObject::connect(&cycle, &MeasurementCycle::searchWanted, [this] { ++searchesWanted; });
    }

    RomCode romOf(int k) { return bus.sensor(k).rom(); }
    // The sensors in ROM order, as identification lists them.
    std::vector<RomCode> roms() {
        std::vector<RomCode> all;
        for (int k = 1; k <= bus.sensorCount(); ++k) all.push_back(romOf(k));
        std::sort(all.begin(), all.end());
        return all;
    }
    // Identification's result: the sensors, the bus shared, sensor `chosen`
    // in the fields; its verdict starts measuring.
    void identify(int chosen, bool shared = true) {
        window.setSensors(roms(), shared);
        window.setIdentification(romOf(chosen), RomVerdict::CrcOk);
    }
    std::string path(const char* name = "wx.txt") const {
        return QDir(dir.path()).filePath(QString::fromUtf8(name)).toStdString();
    }
    void writeTo(const std::string& file) { window.setOutputPath(QString::fromStdString(file)); }

    void tick() {
        ++ticks;
        clock.advance(200);
        cycle.Timer1Timer();
    }
    void run(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    void runCycle() {
        do tick();
        while (cycle.CyclePhase() != 0);
    }
    void runCycles(int n) {
        for (int i = 0; i < n; ++i) runCycle();
    }
    // The sensor's reading in the window state's list, none when it shows none.
    std::optional<std::int16_t> listed(const RomCode& rom) const {
        for (const FoundSensor& found : window.status().sensors)
            if (found.rom == rom)
                return found.shown ? std::optional<std::int16_t>(found.shown->rawSixteenths)
                                   : std::nullopt;
        return std::nullopt;
    }
    bool isListed(const RomCode& rom) const {
        const auto& list = window.status().sensors;
        return std::any_of(list.begin(), list.end(),
                           [&rom](const FoundSensor& found) { return found.rom == rom; });
    }
    std::array<QString, 5> cells() const {
        return {window.cell(0), window.cell(1), window.cell(2), window.cell(3), window.cell(4)};
    }
};

}  // namespace thermo::testing
