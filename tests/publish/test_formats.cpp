// The published texts: the APRS body, the metrics file, the MQTT payloads,
// the latest reading's line, and UTC from a civil time.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>

#include "publish/aprs_weather.h"
#include "publish/latest_reading_file.h"
#include "publish/metrics_file.h"
#include "publish/mqtt_payloads.h"
#include "publish/sensor_names.h"
#include "publish/utc_time.h"

namespace thermo {
namespace {

// Builds readings by hand and compares the texts made from them with exact expected strings.
// readingAt() and civil() supply the inputs, and the fixed ROM code here is the source of the
// identifiers the tests expect. JSON payloads go through parsed() before their fields are checked,
// the metrics text is also walked line by line, and the latest reading's line is parsed back and
// compared with what went in. The current time is never consulted: times, ages and offsets are
// passed in, so the expected numbers stay fixed.
constexpr RomCode kRom{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};

// The raw value counts sixteenths of a degree Celsius, so 343 stands for 343 / 16 = 21.4375 °C.
// The port is a bare number here and comes out as "COM1", "COM2" in the texts.
ShownReading readingAt(std::int16_t raw, CivilTime time, std::int32_t port = 1) {
    ShownReading r;
    r.rawSixteenths = raw;
    r.time = time;
    r.sensor = kRom;
    r.port = port;
    return r;
}

// The offset is in seconds east of UTC and is subtracted from the local time to get UTC: 01:00
// with an offset of 3600 is 00:00 UTC.
CivilTime civil(int y, int mo, int d, int h, int mi, int s, int offset) {
    return CivilTime{y, mo, d, h, mi, s, offset};
}

// The expected values fit one rule: multiply by 1.8, cut toward zero, then add 32. For -0.5 °C,
// -0.9 becomes 0 and gives 32, where rounding 31.1 would give 31. For -10.1 °C, -18.18 becomes -18
// and gives 14, where cutting the finished sum 13.82 would give 13. The field is three characters
// wide, and a minus sign takes the first of them.
TEST(AprsWeatherBody, TemperatureByTheWeatherFilesRules) {
    struct Case {
        std::int16_t raw;
        const char* field;
    } cases[] = {
        {0, "032"},             // 0 °C
        {25 * 16, "077"},       // 25 °C
        {-162, "014"},          // -10.125 °C: the tenths -10.1 give 14
        {-8, "032"},            // -0.5 °C truncates to 32
        {-55 * 16, "-67"},      // the sensor's lowest
        {125 * 16, "257"},      // and highest
        {-20 * 16, "-04"},      // -4 °F: never "0-4"
        {-371, "-09"},          // -23.1875 °C: -9 °F
        {-18 * 16 - 8, "-01"},  // -18.5 °C: -1.3 °F truncates to -1
    };
    for (const Case& c : cases) {
        const std::string body =
            aprsWeatherBody(readingAt(c.raw, civil(2026, 12, 21, 9, 14, 38, 0)));
        // The stamp is month, day, hour and minute without the seconds. The dots stand for wind
        // direction, speed and gust, which a thermometer can't supply. The raw value is printed on
        // failure to tell the table rows apart.
        EXPECT_EQ(body, std::string("_12210914c...s...g...t") + c.field) << c.raw;
    }
}

// The shift to UTC can change the day, the month and the year, so the date has to be worked out
// after the offset is applied. The first case also has 59 seconds, which are dropped and don't
// round the minute up.
TEST(AprsWeatherBody, StampedInUtcWhateverTheLocalOffset) {
    // 00:30 on New Year's Day in Berlin is 23:30 on 31 December in UTC.
    EXPECT_EQ(aprsWeatherBody(readingAt(0, civil(2027, 1, 1, 0, 30, 59, 3600))),
              "_12312330c...s...g...t032");
    // 22:10 on 28 February in New York (-5 h) is 1 March 03:10 UTC.
    EXPECT_EQ(aprsWeatherBody(readingAt(0, civil(2027, 2, 28, 22, 10, 0, -5 * 3600))),
              "_03010310c...s...g...t032");
    // And 29 February in a leap year.
    EXPECT_EQ(aprsWeatherBody(readingAt(0, civil(2028, 2, 29, 23, 59, 0, 0))),
              "_02292359c...s...g...t032");
}

// The rows sit on edges: the day after a century year's 29 February, the first second beyond a
// signed 32-bit count, and one second before 1970, where division has to round down for the day to
// come out as 31 December.
TEST(UtcTime, EpochSecondsBothWays) {
    struct Case {
        CivilTime time;
        std::int64_t seconds;
    } cases[] = {
        {civil(1970, 1, 1, 0, 0, 0, 0), 0},         {civil(1970, 1, 1, 1, 0, 0, 3600), 0},
        {civil(2000, 3, 1, 0, 0, 0, 0), 951868800}, {civil(2038, 1, 19, 3, 14, 8, 0), 2147483648LL},
        {civil(1969, 12, 31, 23, 59, 59, 0), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epochSecondsOf(c.time), c.seconds);
        const CivilTime back = utcTimeOf(c.seconds);
        // The way back is compared as seconds, not field by field, because utcTimeOf() returns
        // offset 0 and the row given as 01:00 at +3600 comes back as 00:00.
        EXPECT_EQ(epochSecondsOf(back), c.seconds);
        EXPECT_EQ(back.utcOffsetSeconds, 0);
    }
}

TEST(SensorNames, RomSerialTimeAndCelsius) {
    EXPECT_EQ(romCodeText(kRom), "28A21C5B01000096");
    // The serial is the six middle bytes in reverse order, without the leading 28 and the closing
    // 96: A2 1C 5B 01 00 00 becomes 0000015B1CA2. The ROM code text keeps all eight bytes in their
    // stored order.
    EXPECT_EQ(serialText(kRom), "0000015B1CA2");
    EXPECT_EQ(isoTimeText(civil(2026, 12, 21, 9, 14, 38, 0)), "2026-12-21T09:14:38+00:00");
    EXPECT_EQ(isoTimeText(civil(2026, 7, 1, 9, 4, 5, 2 * 3600)), "2026-07-01T09:04:05+02:00");
    // The sign belongs to the whole offset: -12600 s is -03:30, with the minutes written positive.
    EXPECT_EQ(isoTimeText(civil(2026, 7, 1, 9, 4, 5, -(3 * 3600 + 1800))),
              "2026-07-01T09:04:05-03:30");
    EXPECT_EQ(celsiusText(343), "21.4375");
    EXPECT_EQ(celsiusText(344), "21.5");
    EXPECT_EQ(celsiusText(85 * 16), "85");
    // Whole degrees here are 0, which has no sign of its own, so the minus must be taken from the
    // raw value. Trailing zeros are dropped, and so is the point when nothing follows it.
    EXPECT_EQ(celsiusText(-1), "-0.0625");
    EXPECT_EQ(celsiusText(0), "0");
}

// Every sample line is "name{labels} value": no timestamp; each metric has
// its HELP and TYPE lines before its first sample.
TEST(MetricsFile, ExpositionFormat) {
    MetricsSnapshot s;
    s.sensors = {{readingAt(343, civil(2026, 12, 21, 9, 14, 38, 0)), ""}};
    // The counts are indexed by refusal reason. Only this one is set; the "power" check below
    // shows that a reason with no refusals is still written, as 0.
    s.refused[static_cast<std::size_t>(RefusalReason::Crc)] = 3;
    s.adapterUp = true;
    s.port = 1;
    const std::string text = metricsText(s);
    EXPECT_NE(text.find("ds18b20_temperature_celsius{sensor=\"28A21C5B01000096\",port=\"COM1\"} "
                        "21.4375\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ds18b20_last_reading_timestamp_seconds{sensor=\"28A21C5B01000096\","
                        "port=\"COM1\"} 1797844478\n"),
              std::string::npos);
    EXPECT_NE(text.find("ds18b20_readings_refused_total{reason=\"crc\"} 3\n"), std::string::npos);
    EXPECT_NE(text.find("ds18b20_readings_refused_total{reason=\"power\"} 0\n"), std::string::npos);
    EXPECT_NE(text.find("ds18b20_adapter_up{port=\"COM1\"} 1\n"), std::string::npos);
    // This has to stop the test, because the loop below relies on it: without a final newline,
    // find() returns npos, end + 1 wraps to 0 and the walk starts over without end.
    ASSERT_EQ(text.back(), '\n');

    std::set<std::string> described, typed;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("# HELP ", 0) == 0) {
            // The name starts at index 7, just after "# HELP ", and runs to the next space. "#
            // TYPE " has the same length, so the same arithmetic serves below.
            described.insert(line.substr(7, line.find(' ', 7) - 7));
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_TRUE(described.count(name)) << "TYPE before HELP: " << line;
            const std::string type = line.substr(line.rfind(' ') + 1);
            EXPECT_TRUE(type == "gauge" || type == "counter") << line;
            typed.insert(name);
            continue;
        }
        const std::string name = line.substr(0, line.find('{'));
        EXPECT_TRUE(typed.count(name)) << "sample before its TYPE: " << line;
        const std::string afterLabels = line.substr(line.find('}') + 1);
        // What follows the labels is a space and the value, such as " 3". The search starts at 1
        // to skip that space; a second one would mean a timestamp.
        EXPECT_EQ(afterLabels.find(' ', 1), std::string::npos) << "a timestamp: " << line;
    }
    // Temperature, time of the last reading, refusals and adapter state.
    EXPECT_EQ(typed.size(), 4u);
}

// Several sensors: one sample line each under one HELP and TYPE, in the
// order given (ROM order), the named one with its name as a label, escaped.
TEST(MetricsFile, EachSensorItsOwnLabels) {
    MetricsSnapshot s;
    ShownReading indoor = readingAt(-8, civil(2026, 12, 21, 9, 14, 39, 0));
    indoor.sensor = RomCode{0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40};
    // The quotes in the name must reach the file as \" or they would end the label value early. An
    // empty name leaves the label out altogether.
    s.sensors = {{indoor, "Shed \"north\""},
                 {readingAt(343, civil(2026, 12, 21, 9, 14, 38, 0)), ""}};
    s.adapterUp = true;
    s.port = 1;
    const std::string text = metricsText(s);
    const std::string expected =
        "# HELP ds18b20_temperature_celsius Temperature of the last reading shown, in degrees "
        "Celsius.\n"
        "# TYPE ds18b20_temperature_celsius gauge\n"
        "ds18b20_temperature_celsius{sensor=\"2800000000000140\",port=\"COM1\",name=\"Shed "
        "\\\"north\\\"\"} -0.5\n"
        "ds18b20_temperature_celsius{sensor=\"28A21C5B01000096\",port=\"COM1\"} 21.4375\n"
        "# HELP ds18b20_last_reading_timestamp_seconds When the last reading was shown, in "
        "seconds since 1970 UTC.\n"
        "# TYPE ds18b20_last_reading_timestamp_seconds gauge\n"
        "ds18b20_last_reading_timestamp_seconds{sensor=\"2800000000000140\",port=\"COM1\","
        "name=\"Shed \\\"north\\\"\"} 1797844479\n"
        "ds18b20_last_reading_timestamp_seconds{sensor=\"28A21C5B01000096\",port=\"COM1\"} "
        "1797844478\n";
    // Only the beginning is compared, so the metrics after these two are left to the other tests.
    EXPECT_EQ(text.substr(0, expected.size()), expected);
}

// With no sensors even the HELP and TYPE lines of the temperature are absent, since the bare
// metric name is searched for. An unset port gives an empty label, not a COM number.
TEST(MetricsFile, BeforeTheFirstReadingOnlyTheCountsAndTheAdapter) {
    MetricsSnapshot s;
    const std::string text = metricsText(s);
    EXPECT_EQ(text.find("ds18b20_temperature_celsius"), std::string::npos);
    EXPECT_NE(text.find("ds18b20_adapter_up{port=\"\"} 0\n"), std::string::npos);
}

// A broken payload fails here without ending the test; the object is then empty, so the caller's
// field checks fail too.
QJsonObject parsed(const std::string& payload) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload;
    return doc.object();
}

TEST(MqttPayloads, StateAsHomeAssistantReadsIt) {
    const QJsonObject state =
        parsed(statePayload(readingAt(343, civil(2026, 12, 21, 9, 14, 38, 0), 2)));
    EXPECT_EQ(state.size(), 3);
    EXPECT_EQ(state.value("temperature").toDouble(), 21.4375);
    EXPECT_EQ(state.value("time").toString(), "2026-12-21T09:14:38+00:00");
    EXPECT_EQ(state.value("port").toString(), "COM2");
}

TEST(MqttPayloads, DiscoveryConfigFieldByField) {
    // In order: the topic prefix, the discovery prefix, the software version text and the seconds
    // after which a silent sensor's value expires. Discovery identifies the sensor by its ROM
    // code, while the state and status topics use its serial.
    MqttNames names{"ds18b20-thermometer/shack", "homeassistant", "ds18b20-station 0.1.0", 120};
    EXPECT_EQ(discoveryTopic(names, kRom), "homeassistant/sensor/ds18b20_28A21C5B01000096/config");
    EXPECT_EQ(stateTopic(names, kRom), "ds18b20-thermometer/shack/0000015B1CA2/state");
    EXPECT_EQ(availabilityTopic(names), "ds18b20-thermometer/shack/status");
    const QJsonObject config = parsed(discoveryPayload(names, kRom));
    EXPECT_EQ(config.value("device_class").toString(), "temperature");
    EXPECT_EQ(config.value("unit_of_measurement").toString(), QStringLiteral("°C"));
    EXPECT_EQ(config.value("state_class").toString(), "measurement");
    EXPECT_EQ(config.value("unique_id").toString(), "ds18b20_28A21C5B01000096");
    EXPECT_EQ(config.value("state_topic").toString(),
              "ds18b20-thermometer/shack/0000015B1CA2/state");
    EXPECT_EQ(config.value("value_template").toString(), "{{ value_json.temperature }}");
    EXPECT_EQ(config.value("expire_after").toInt(), 120);
    const QJsonArray availability = config.value("availability").toArray();
    ASSERT_EQ(availability.size(), 2);
    EXPECT_EQ(availability[0].toObject().value("topic").toString(),
              "ds18b20-thermometer/shack/status");
    EXPECT_EQ(availability[1].toObject().value("topic").toString(),
              "ds18b20-thermometer/shack/0000015B1CA2/status");
    // With "all", Home Assistant shows the entity as available only while both topics say online,
    // so either the station or the sensor going away is enough to mark it unavailable.
    EXPECT_EQ(config.value("availability_mode").toString(), "all");
    const QJsonObject device = config.value("device").toObject();
    EXPECT_EQ(device.value("identifiers").toArray(), QJsonArray{"28A21C5B01000096"});
    EXPECT_EQ(device.value("model").toString(), "DS18B20");
    EXPECT_EQ(device.value("name").toString(), "DS18B20 0000015B1CA2");
    EXPECT_EQ(device.value("sw_version").toString(), "ds18b20-station 0.1.0");
}

// The line holds a tag, a format version, UTC seconds, the raw value, the ROM code and the port.
// Local 10:14:38 at +3600 is stored as 09:14:38 UTC; the offset itself is not kept, so the two
// readings are compared through their APRS bodies.
TEST(LatestReadingText, RoundTripAndRefusals) {
    const ShownReading reading = readingAt(-371, civil(2026, 12, 21, 10, 14, 38, 3600), 3);
    const std::string line = latestReadingText(reading);
    EXPECT_EQ(line, "ds18b20-latest 1 1797844478 -371 28A21C5B01000096 3\n");
    const auto back = parseLatestReading(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->utcSeconds, 1797844478);
    EXPECT_EQ(back->reading.rawSixteenths, -371);
    EXPECT_EQ(back->reading.sensor, kRom);
    EXPECT_EQ(back->reading.port, 3);
    EXPECT_EQ(aprsWeatherBody(back->reading), aprsWeatherBody(reading));
    // In turn: empty text, another version, a raw value above the 16-bit limit of 32767,
    // lower-case hex, a ROM code of seven bytes, a trailing word and another tag.
    for (const char* bad :
         {"", "ds18b20-latest 2 1 0 28A21C5B01000096 1\n",
          "ds18b20-latest 1 1 40000 28A21C5B01000096 1\n",
          "ds18b20-latest 1 1 0 28a21c5b01000096 1\n", "ds18b20-latest 1 1 0 28A21C5B010000 1\n",
          "ds18b20-latest 1 1 0 28A21C5B01000096 1 extra\n",
          "something else 1 1 0 28A21C5B01000096 1\n"})
        EXPECT_FALSE(parseLatestReading(bad)) << bad;
}

// Both limits are inclusive: an age of 600 s still passes and 601 s does not, while a reading may
// lie up to 60 s ahead of the clock, which tolerates small clock differences, but not 61 s.
TEST(LatestReadingText, FreshWithinTheAgeAndNotAheadOfTheClock) {
    LatestReading latest;
    latest.utcSeconds = 1000000;
    struct Case {
        std::int64_t now;
        bool fresh;
    } cases[] = {
        {1000000, true}, {1000600, true}, {1000601, false}, {999940, true}, {999939, false}};
    for (const Case& c : cases) EXPECT_EQ(isFresh(latest, c.now, 600), c.fresh) << c.now;
}

}  // namespace
}  // namespace thermo
