// The station's searches of the held port's bus: the identification's when
// several devices answer READ ROM, and the ones asked for again
// (Station::searchSensors), each named in the station's log.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>

#include "link/crc8.h"
#include "ports/sensor_search.h"
#include "tests/station/station_on_simulator.h"

namespace thermo::testing {
namespace {

std::vector<RomCode> listed(const Station& station) {
    std::vector<RomCode> out;
    for (const FoundSensor& s : station.status().sensors) out.push_back(s.rom);
    return out;
}

std::vector<RomCode> onBus(const AdapterBus& bus) {
    std::vector<RomCode> roms;
    for (int k = 1; k <= bus.sensorCount(); ++k)
        if (!bus.sensorRemoved(k)) roms.push_back(bus.sensor(k).rom());
    std::sort(roms.begin(), roms.end(), romOrderLess);
    return roms;
}

struct SearchedStation : StationOnSimulator {
    explicit SearchedStation(int sensors, bool other = false)
        : StationOnSimulator("[General]\nInterval=1\n") {
        while (bus.sensorCount() < sensors) bus.addSensor();
        if (other) bus.addOtherDevice(0x01);
    }

    std::vector<std::string> busLines() const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.find("bus on COM1") != std::string::npos) out.push_back(l);
        return out;
    }
};

TEST(StationSearch, SeveralSensorsAreFoundAtTheStartAndTheLogNamesEveryDevice) {
    SearchedStation t(3, true);
    t.station->start();
    EXPECT_EQ(listed(*t.station), onBus(t.bus));
    EXPECT_TRUE(t.station->status().sharedBus);
    EXPECT_EQ(t.station->status().verdict, RomVerdict::CrcOk);
    EXPECT_EQ(t.station->status().rom, onBus(t.bus).front());
    EXPECT_TRUE(t.station->window().timer1Enabled());
    std::string expected = "<6>bus on COM1: 3 sensors: ";
    for (const RomCode& rom : onBus(t.bus)) {
        if (rom != onBus(t.bus).front()) expected += ", ";
        expected += romDigitsText(rom).toStdString();
    }
    expected += "; other devices: family 01H (" +
                romDigitsText(t.bus.otherDevice(0).rom()).toStdString() + ")";
    EXPECT_EQ(t.busLines(), std::vector<std::string>{expected});
}

TEST(StationSearch, OneSensorIsNeverSearchedForUntilASearchIsAskedFor) {
    SearchedStation t(1);
    t.station->start();
    EXPECT_TRUE(t.busLines().empty());
    EXPECT_FALSE(t.station->status().sharedBus);
    EXPECT_EQ(listed(*t.station), onBus(t.bus));

    // A second sensor wired in while it runs, found by a search asked for:
    // the one shown keeps the window and the weather file, whichever ROM
    // code comes first, and is written down as the choice for the next start.
    const RomCode shown = t.station->status().rom;
    t.bus.addSensor();
    RomCode first = t.bus.sensor(1).rom();
    first[1] = 0x00;  // the newcomer comes first in ROM order
    first[7] = crc8(std::span<const std::uint8_t>(first.data(), 7));
    t.bus.sensor(2).setRom(first);
    t.station->searchSensors();
    EXPECT_EQ(listed(*t.station), onBus(t.bus));
    ASSERT_EQ(onBus(t.bus).front(), first);
    EXPECT_TRUE(t.station->status().sharedBus);
    EXPECT_EQ(t.station->status().rom, shown) << "not the newcomer";
    EXPECT_NE(readFile(t.settings).find("Sensor=" + romDigitsText(shown).toStdString()),
              std::string::npos)
        << readFile(t.settings);
    ASSERT_EQ(t.busLines().size(), 1u);
    EXPECT_NE(t.busLines()[0].find("2 sensors"), std::string::npos) << t.busLines()[0];
    EXPECT_TRUE(t.station->window().timer1Enabled()) << "measuring goes on";
}

TEST(StationSearch, ASearchAskedForWithNoPortHeldDoesNothing) {
    SearchedStation t(2);
    t.station->searchSensors();  // before start: nothing is held
    EXPECT_TRUE(t.busLines().empty());
    EXPECT_TRUE(t.port.sent().empty());
}

TEST(StationSearch, TheKeepersRetrySearchesAgainUntilASensorIsFound) {
    // Only other devices at first: READ ROM fails, the search finds no
    // sensor, and the verdict stays a failed CRC; the retry 5 s later
    // finds the sensors plugged in meanwhile.
    SearchedStation t(2, true);
    t.bus.addOtherDevice(0x3A);
    t.bus.removeSensor(1);
    t.bus.removeSensor(2);
    t.station->start();
    EXPECT_EQ(t.station->status().verdict, RomVerdict::CrcFailed);
    EXPECT_TRUE(t.station->status().sensors.empty());
    t.bus.returnSensor(1);
    t.bus.returnSensor(2);
    t.station->keeper().retryIdentification();
    EXPECT_EQ(t.station->status().verdict, RomVerdict::CrcOk);
    EXPECT_EQ(listed(*t.station), onBus(t.bus));
    EXPECT_EQ(t.busLines().size(), 2u);
}

TEST(StationSearch, SensorsFoundFromSetupWaitForItToClose) {
    SearchedStation t(2, true);
    t.bus.addOtherDevice(0x3A);
    t.bus.removeSensor(1);
    t.bus.removeSensor(2);
    t.station->start();
    ASSERT_EQ(t.station->status().verdict, RomVerdict::CrcFailed);
    t.station->window().PauseMeasuring();
    t.station->keeper().setSetupOpen(true);
    t.bus.returnSensor(1);
    t.bus.returnSensor(2);
    t.station->searchSensors();
    EXPECT_EQ(t.station->status().verdict, RomVerdict::CrcOk);
    EXPECT_EQ(listed(*t.station), onBus(t.bus));
    EXPECT_FALSE(t.station->window().timer1Enabled()) << "not under Setup";
    t.station->keeper().setSetupOpen(false);
}

// A search damaged by a noisy line lists what it found and is made again
// by itself a while later, which finds the rest.
TEST(StationSearch, ADamagedSearchIsMadeAgainByItselfAndFindsTheRest) {
    SearchedStation t(3);
    t.station->start();
    ASSERT_EQ(listed(*t.station).size(), 3u);
    std::vector<RomSearchResult> results;
    QObject::connect(SensorSearch::of(t.station->window()), &SensorSearch::searched,
                     [&results](const RomSearchResult& r) { results.push_back(r); });
    // A seed whose noise damages the search but leaves it some sensors.
    t.bus.faults().bitErrorRate = 0.01;
    for (std::uint32_t seed = 1; seed < 200; ++seed) {
        t.bus.reseed(seed);
        t.station->searchSensors();
        const RomSearchResult& last = results.back();
        if (last.outcome == RomSearchResult::Outcome::Damaged && !last.sensors.empty()) break;
    }
    ASSERT_EQ(results.back().outcome, RomSearchResult::Outcome::Damaged);
    t.bus.faults().bitErrorRate = 0.0;
    t.bus.addSensor();  // wired in meanwhile: only a new search finds it
    const std::size_t searches = results.size();
    QElapsedTimer clock;
    clock.start();
    while (results.size() == searches && clock.elapsed() < Station::kSearchRerunMs + 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_GT(results.size(), searches) << "no search again";
    EXPECT_EQ(results.back().outcome, RomSearchResult::Outcome::Complete);
    EXPECT_EQ(listed(*t.station), onBus(t.bus));
}

}  // namespace
}  // namespace thermo::testing
