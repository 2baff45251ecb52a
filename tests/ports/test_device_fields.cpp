// The device fields as an opening of a port fills them from the sensor's
// ROM code, and measuring started by a good verdict.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "link/crc8.h"
#include "measure/measurement_cycle.h"
#include "measure/wall_clock.h"
#include "measure/weather_file.h"
#include "ports/device_fields.h"
#include "ports/sensor_search.h"
#include "sim/adapter_bus.h"
#include "sim/ds18b20_device.h"
#include "tests/link/scripted_port.h"
#include "tests/link/sim_fixture.h"
#include "tests/support/recording_boxes.h"

namespace thermo {
namespace {

// Each row runs one ROM code through a simulated bus of its own and compares the three device
// fields, the timer and Start with what the verdict calls for. A row may also spoil the CRC or
// hold the line high.
TEST(IdentifyIntoWindow, FillsTheDeviceFieldsFromTheRom) {
    using Rom = Ds18b20Device::Rom;
    // A verdict of "?" is not a text the window shows. It marks a row whose last ROM byte is a
    // placeholder, to be computed in the loop and then expected to give "OK".
    struct Case {
        const char* name;
        Rom rom;
        bool corruptCrc;
        bool stuckHigh;
        const char* eid;
        const char* esnum;
        const char* verdict;
    };
    // The serial number is written from byte 6 down to byte 1 and closed with an H: 28 A2 1C 5B 01
    // 00 00 96 gives family "28H" and serial "0000015B1CA2H", with 96 as the CRC. The first two
    // rows differ in that last byte alone, so the CRC by itself decides between OK and FAIL.
    const Case cases[] = {
        {"the sensor",
         {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96},
         false,
         false,
         "28H",
         "0000015B1CA2H",
         "OK"},
        {"a bad CRC byte",
         {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x97},
         false,
         false,
         "28H",
         "0000015B1CA2H",
         "FAIL"},
        {"a spoiled CRC", Ds18b20Device::defaultRom(), true, false, "28H", "0000015B1CA2H", "FAIL"},
        // Another family with a valid ROM code is not compared with anything.
        {"a DS18S20",
         {0x10, 0x4F, 0x3A, 0x77, 0x02, 0x08, 0x00, 0x00},
         false,
         false,
         "10H",
         "000802773A4FH",
         "?"},
        {"a data line stuck high", Ds18b20Device::defaultRom(), false, true, "FFH", "FFFFFFFFFFFFH",
         "FAIL"},
        {"lower-case hex digits",
         {0x0A, 0xBC, 0xDE, 0xF0, 0x0A, 0x0B, 0x0C, 0x00},
         false,
         false,
         "0AH",
         "0C0B0AF0DEBCH",
         "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SimulatedLink t;
        WindowState window{t.state};
        // The table is const and a "?" row still has to receive its CRC, so the loop works on a
        // copy.
        Rom rom = c.rom;
        // "?" rows get their valid CRC computed here.
        const bool wantOk = std::string(c.verdict) != "FAIL";
        if (std::string(c.verdict) == "?")
            rom[7] = crc8(std::span<const std::uint8_t>(rom.data(), 7));
        t.bus.sensor().setRom(rom);
        t.bus.sensor().setCorruptRomCrc(c.corruptCrc);
        t.bus.faults().stuckHigh = c.stuckHigh;

        // True is expected in the FAIL rows as well: the result says that something answered the
        // reset, not that its ROM code was good. The verdict has to be read from the window.
        EXPECT_TRUE(identifyIntoWindow(t.link, window));
        EXPECT_EQ(window.eid(), c.eid);
        EXPECT_EQ(window.esnum(), c.esnum);
        EXPECT_EQ(window.ecrc(), wantOk ? "OK" : "FAIL");
        // The timer, Start's enabling and Start's mark all follow the CRC alone. The family code
        // plays no part, so the 10H and 0AH rows start measuring just as 28H does.
        EXPECT_EQ(window.timer1Enabled(), wantOk);
        EXPECT_EQ(window.startEnabled(), wantOk);
        EXPECT_EQ(window.startChecked(), wantOk);
    }
}

// Without a presence pulse the call returns false and empties the fields, but a reading shown
// earlier stays in the caption.
TEST(IdentifyIntoWindow, NobodyAnsweringClearsTheFieldsAndSendsNothingMore) {
    testing::SimulatedLink t;
    WindowState window{t.state};
    ShownReading earlier;
    // The raw value counts sixteenths of a degree: 336 / 16 = 21.0, the number looked for in the
    // caption below.
    earlier.rawSixteenths = 336;  // 21.0 degC
    window.ShowReading(earlier);
    t.bus.faults().noSensor = true;
    EXPECT_FALSE(identifyIntoWindow(t.link, window));
    EXPECT_EQ(window.eid(), "");
    EXPECT_EQ(window.esnum(), "");
    EXPECT_EQ(window.ecrc(), "");
    EXPECT_EQ(window.applicationTitle(), "DS18B20");
    EXPECT_EQ(window.windowCaption(), QString::fromUtf8(" 21.0°"));
    EXPECT_FALSE(window.startEnabled());
    // The single byte is the reset pulse. READ ROM must not follow when nobody answered it, since
    // its slots would only read an idle line.
    EXPECT_EQ(t.port.sent(), std::vector<std::uint8_t>{0xF0});
}

// A second good identification must start the cycle from its beginning, not let it run on from the
// old count.
TEST(IdentifyIntoWindow, EachGoodIdentificationStartsTheCycleAgain) {
    testing::SimulatedLink t;
    WindowState window{t.state};
    LocalWallClock wall;
    WeatherFile weatherFile{window, wall};
    testing::RecordingBoxes boxes;
    MeasurementCycle cycle{window, t.state, t.link, weatherFile, boxes};
    ASSERT_TRUE(identifyIntoWindow(t.link, window));
    // The first identification has already switched the timer on. Pausing here makes sure that the
    // running timer checked below is the work of the second one.
    window.PauseMeasuring();
    cycle.setCounters(0, 999);
    ASSERT_TRUE(identifyIntoWindow(t.link, window));
    EXPECT_TRUE(window.timer1Enabled());
    EXPECT_EQ(cycle.TickCount(), 0);
}

// The order matters here: the timer goes on as soon as the ROM verdict is known, while
// identification still has bytes to send.
TEST(IdentifyIntoWindow, MeasuringStartsOnceTheRomIsInBeforeTheRecall) {
    testing::SimulatedLink t;
    WindowState window{t.state};
    // Holds the number of bytes sent at each switching on. Comparing the whole vector below also
    // proves that the timer was switched on exactly once.
    std::vector<std::size_t> sentAtSwitch;
    QObject::connect(&window, &WindowState::timer1Switched, [&](bool on) {
        if (on) sentAtSwitch.push_back(t.port.sent().size());
    });
    ASSERT_TRUE(identifyIntoWindow(t.link, window));
    // One reset byte, then READ ROM and the eight ROM bytes, eight slots each.
    EXPECT_EQ(sentAtSwitch, std::vector<std::size_t>{1 + 9 * 8});
    // More than 73 bytes in the end shows that the bus traffic went on after the switch, so a
    // handler of that signal runs in the middle of an identification.
    EXPECT_GT(t.port.sent().size(), std::size_t{1 + 9 * 8});
}

// Keeps the order of the list, so that comparing the results checks the sorting as well as the
// contents.
std::vector<RomCode> romsOf(const std::vector<FoundSensor>& sensors) {
    std::vector<RomCode> out;
    for (const FoundSensor& s : sensors) out.push_back(s.rom);
    return out;
}

// Builds the expected list from the bus itself. Sensors are numbered from 1 and a removed one
// keeps its number, so it has to be skipped here; the rest are put into the ROM order that the
// window's list is expected to have.
std::vector<RomCode> sortedSensors(const AdapterBus& bus) {
    std::vector<RomCode> roms;
    for (int k = 1; k <= bus.sensorCount(); ++k)
        if (!bus.sensorRemoved(k)) roms.push_back(bus.sensor(k).rom());
    std::sort(roms.begin(), roms.end(), romOrderLess);
    return roms;
}

// The bus counts as shared when at least one DS18B20 sits beside any other device. Two foreign
// devices alone are not a shared bus and end as a failed CRC.
TEST(IdentifyIntoWindow, SeveralSensorsAreListedAsASharedBusAndTheFirstIsChosen) {
    struct Case {
        const char* what;
        int sensors;
        int others;
        // The simulated bus begins with one sensor, so a row without any has to take that one away
        // again.
        bool removeFirst;
        bool shared;
    };
    const Case cases[] = {
        {"two sensors", 2, 0, false, true},
        {"three sensors", 3, 0, false, true},
        {"eight sensors", 8, 0, false, true},
        {"a sensor beside another device", 1, 1, false, true},
        {"two others and no sensor", 1, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::SimulatedLink t;
        WindowState window{t.state};
        SensorSearch search{window};
        std::vector<RomSearchResult> told;
        // Connected before the identification, because the search runs inside that call and its
        // signal would otherwise be missed.
        QObject::connect(&search, &SensorSearch::searched,
                         [&](const RomSearchResult& r) { told.push_back(r); });
        while (t.bus.sensorCount() < c.sensors) t.bus.addSensor();
        for (int i = 0; i < c.others; ++i) t.bus.addOtherDevice(static_cast<std::uint8_t>(1 + i));
        if (c.removeFirst) t.bus.removeSensor(1);

        EXPECT_TRUE(identifyIntoWindow(t.link, window));
        // Has to stop the row on failure, as the first element is read next. One identification
        // makes exactly one search.
        ASSERT_EQ(told.size(), 1u) << "the search is told";
        EXPECT_EQ(told[0].others.size(), static_cast<std::size_t>(c.others));
        const StationStatus status = window.status();
        EXPECT_EQ(status.sharedBus, c.shared);
        if (c.shared) {
            const std::vector<RomCode> expected = sortedSensors(t.bus);
            EXPECT_EQ(romsOf(status.sensors), expected);
            EXPECT_EQ(status.rom, expected.front()) << "the first in ROM order";
            // Several devices answering READ ROM at once overlap their bits on the line, so this
            // good verdict has to come from the code found by the search and not from the plain
            // read.
            EXPECT_EQ(status.verdict, RomVerdict::CrcOk);
            EXPECT_EQ(window.ecrc(), "OK");
            EXPECT_EQ(window.esnum(), serialNumberText(expected.front()));
            EXPECT_TRUE(window.timer1Enabled());
        } else {
            EXPECT_TRUE(status.sensors.empty());
            EXPECT_EQ(status.verdict, RomVerdict::CrcFailed) << "no sensor: a failed CRC";
            EXPECT_EQ(window.ecrc(), "FAIL");
            EXPECT_FALSE(window.timer1Enabled());
        }
    }
}

// A choice stored in the sensor table decides which of several sensors is taken, while the list
// still holds all three.
TEST(IdentifyIntoWindow, TheSensorTableChoosesAmongSeveral) {
    testing::SimulatedLink t;
    WindowState window{t.state};
    while (t.bus.sensorCount() < 3) t.bus.addSensor();
    SensorTable table;
    // Written in lower case on purpose: the stored choice has to match the sensor whatever the
    // case of its hex digits.
    table.chosen = romDigitsText(t.bus.sensor(3).rom()).toLower();
    window.setSensorTable(table);
    EXPECT_TRUE(identifyIntoWindow(t.link, window));
    EXPECT_EQ(window.status().rom, t.bus.sensor(3).rom());
    EXPECT_EQ(window.status().sensors.size(), 3u);
    EXPECT_EQ(window.ecrc(), "OK");
}

TEST(IdentifyIntoWindow, OneSensorFoundBySearchAloneLeavesTheFailedReadStanding) {
    // READ ROM's echoes damaged once (a bit of its family code): the search
    // that follows finds the one sensor, which says the read was damaged; it
    // is retried as any failed read is.
    ManualTickClock clock{1000};
    // Bus, port and link all run on the one manual clock, so the timing the bus sees agrees with
    // what the link waits for.
    AdapterBus bus{[&clock] { return clock.GetTickCount(); }};
    int resets = 0;
    int slot = 0;
    // Stands between link and bus and counts. A byte at 9600 baud is a reset and starts the slot
    // count again; a byte at another speed is one bit slot.
    testing::ScriptedPort port{clock, [&](std::uint8_t sent, std::int32_t baud) {
                                   if (baud == 9600) {
                                       ++resets;
                                       slot = 0;
                                   } else {
                                       ++slot;
                                   }
                                   std::optional<std::uint8_t> echo = bus.exchange(sent, baud);
                                   // The first ROM bit, after the eight command slots.
                                   if (resets == 1 && slot == 9 && echo)
                                       echo = static_cast<std::uint8_t>(*echo ^ 1);
                                   return testing::ScriptedEcho{echo, 0};
                               }};
    ASSERT_TRUE(port.OpenCOM("COM1"));
    OneWireLink link{port, clock};
    ThermometerState state;
    WindowState window{state};
    SensorSearch search{window};
    std::optional<RomSearchResult> told;
    QObject::connect(&search, &SensorSearch::searched, [&](const RomSearchResult& r) { told = r; });
    EXPECT_TRUE(identifyIntoWindow(link, window));
    ASSERT_TRUE(told.has_value());
    // The search has the right code in hand, yet the window keeps the failed verdict and does not
    // start measuring. With only one sensor present the code found is not put in place of the
    // failed read.
    EXPECT_EQ(told->sensors, std::vector<RomCode>{bus.sensor().rom()});
    EXPECT_EQ(window.status().verdict, RomVerdict::CrcFailed);
    EXPECT_EQ(window.ecrc(), "FAIL");
    EXPECT_FALSE(window.status().sharedBus);
    EXPECT_FALSE(window.timer1Enabled());
}

// Walks one window through four search results in turn: damaged, complete with an exchange of
// sensors, complete with one sensor left, and no presence. Each step relies on the list left by
// the one before.
TEST(RepeatedSearch, ACompleteSearchReplacesTheListAndADamagedOneDropsNone) {
    testing::SimulatedLink t;
    WindowState window{t.state};
    while (t.bus.sensorCount() < 3) t.bus.addSensor();
    ASSERT_TRUE(identifyIntoWindow(t.link, window));
    ASSERT_EQ(window.status().sensors.size(), 3u);
    const std::vector<RomCode> all = sortedSensors(t.bus);

    // Made by hand, naming only one of the three sensors. An incomplete search cannot prove that
    // the others are gone, so they have to stay.
    RomSearchResult damaged;
    damaged.outcome = RomSearchResult::Outcome::Damaged;
    damaged.sensors = {all[1]};
    showRepeatedSearch(window, damaged);
    EXPECT_EQ(romsOf(window.status().sensors), all) << "a damaged search drops none";

    // One goes and one comes, so the count stays at three. Only a comparison of the codes
    // themselves can show that the list was replaced.
    t.bus.removeSensor(2);
    t.bus.addSensor();
    showRepeatedSearch(window, SearchRom(t.link));
    EXPECT_EQ(romsOf(window.status().sensors), sortedSensors(t.bus)) << "one gone, one added";
    EXPECT_TRUE(window.status().sharedBus);

    // Down to one alone: listed as READ ROM lists it, no shared bus.
    for (int k = 1; k <= t.bus.sensorCount(); ++k)
        if (k != 3) t.bus.removeSensor(k);
    showRepeatedSearch(window, SearchRom(t.link));
    EXPECT_EQ(romsOf(window.status().sensors), std::vector<RomCode>{t.bus.sensor(3).rom()});
    EXPECT_FALSE(window.status().sharedBus);
    EXPECT_EQ(window.status().rom, t.bus.sensor(3).rom());
    EXPECT_EQ(window.status().verdict, RomVerdict::CrcOk);

    RomSearchResult none;
    // An empty result without presence must not empty the list: the one sensor left from the step
    // above is still there.
    none.outcome = RomSearchResult::Outcome::NoPresence;
    showRepeatedSearch(window, none);
    EXPECT_EQ(window.status().sensors.size(), 1u) << "no sensor found: nothing changed";
}

// The same result is changed step by step to reach each form of the text: complete, damaged with
// one sensor, and nothing found.
TEST(SearchResultText, NamesEveryDeviceTheSensorsByTheirNames) {
    RomSearchResult result;
    result.outcome = RomSearchResult::Outcome::Complete;
    result.sensors = {Ds18b20Device::defaultRom(), AdapterBus::sensorRom(2)};
    result.others = {{0x01, 0x5E, 0x1A, 0x7C, 0x0B, 0x00, 0x00, 0xA5}};
    SensorTable names;
    // Only the second sensor gets a name, so one text shows both forms: bare ROM digits for the
    // unnamed one, and the name with the digits in brackets for the other.
    names.entries.push_back({AdapterBus::sensorRom(2), QStringLiteral("Outdoor"), 0});
    EXPECT_EQ(
        searchResultText(result, QStringLiteral("COM1"), names),
        QStringLiteral("bus on COM1: 2 sensors: 28A21C5B01000096, Outdoor (286B3D8A0C000034); "
                       "other devices: family 01H (015E1A7C0B0000A5)"));
    result.outcome = RomSearchResult::Outcome::Damaged;
    result.others.clear();
    // Drops the named sensor, leaving one, which also brings out the singular "1 sensor".
    result.sensors.pop_back();
    EXPECT_EQ(searchResultText(result, QStringLiteral("COM2"), {}),
              QStringLiteral("bus on COM2: search incomplete, damaged echoes; found 1 sensor: "
                             "28A21C5B01000096"));
    EXPECT_EQ(searchResultText(RomSearchResult{}, QStringLiteral("COM1"), {}),
              QStringLiteral("bus on COM1: no device answers the search"));
}

}  // namespace
}  // namespace thermo
