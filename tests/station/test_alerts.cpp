// The alert rules as values: which reading starts or ends frost and heat
// (with the 0.5 °C band between), when a quiet sensor counts as lost and
// when it is back, what a pause and a change of sensor do; and today's range.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/alerts.h"
#include "station/alerts_today.h"

namespace thermo {
namespace {

// Feeds hand-made readings and times to Alerts and TodayRange, with no station, port or running
// clock behind them. Alerts carries state from call to call: setExpecting starts and stops the
// wait for readings, reading judges a temperature and ends a loss, and noReading is where a loss
// begins. The last two return the changes they caused, which said joins into one string to
// compare. Times are milliseconds passed in by the test, so the order of calls and the times given
// with them are the scenario. TodayRange goes by the civil time inside a reading instead.
constexpr std::int64_t kMinute = 60'000;

ShownReading at(double celsius, std::int32_t port = 1) {
    ShownReading r;
    // The cast cuts toward zero, so test temperatures should be whole sixteenths: -0.0625 gives -1
    // and 0.4375 gives 7, while 0.6 would silently become 9, which is 0.5625 °C.
    r.rawSixteenths = static_cast<std::int16_t>(celsius * 16);
    r.port = port;
    return r;
}

// "frost+", "frost-", "heat+", "lost-"...: the changes in order.
std::string said(const std::vector<AlertChange>& changes) {
    std::string text;
    for (const AlertChange& c : changes) {
        if (!text.empty()) text += ' ';
        // A kind that is neither Frost nor Heat reads as "lost", so a new AlertKind would need a
        // branch here to be told apart.
        text += c.kind == AlertKind::Frost ? "frost" : c.kind == AlertKind::Heat ? "heat" : "lost";
        text += c.started ? '+' : '-';
        // Marks a change that came from another sensor or port taking over, not from the
        // temperature crossing a limit.
        if (c.sensorChanged) text += "(other)";
    }
    return text;
}

AlertSettings thresholds(std::optional<double> frost, std::optional<double> heat) {
    AlertSettings s;
    // An empty optional leaves the field at its default, which the "no thresholds" case relies on
    // to mean off. The cast drops any fraction of a unit.
    if (frost) s.frost = static_cast<std::int32_t>(*frost * kAlertUnitsPerDegree);
    if (heat) s.heat = static_cast<std::int32_t>(*heat * kAlertUnitsPerDegree);
    return s;
}

TEST(Alerts, EachCrossingIsToldOnceAndTheBandHoldsItsEnd) {
    struct Step {
        double celsius;
        const char* changes;
    };
    // The steps sit on the limits and one sixteenth beside them. Frost at 0.0 starts at 0.0
    // itself, still holds at 0.5 and ends at 0.5625, the first sixteenth past the band; heat at
    // 30.0 mirrors this with 29.5 and 29.4375. With frost at -0.1 the band ends at 0.4, between
    // 0.375 and 0.4375. Where one reading changes both kinds, frost is expected before heat,
    // whichever of them starts.
    const struct {
        const char* name;
        AlertSettings settings;
        std::vector<Step> steps;
    } cases[] = {
        {"frost at the threshold, not again while it holds, over only past the band",
         thresholds(0.0, {}),
         {{1.0, ""},
          {0.0625, ""},
          {0.0, "frost+"},
          {-3.0, ""},
          {0.0, ""},
          {0.5, ""},
          {0.5625, "frost-"},
          {0.5, ""},
          {0.0625, ""},
          {0.0, "frost+"}}},
        {"a first reading in frost starts it at once",
         thresholds(-2.0, {}),
         {{-2.5, "frost+"}, {-1.5, ""}, {-1.4375, "frost-"}}},
        {"a first reading inside the band starts nothing",
         thresholds(0.0, {}),
         {{0.25, ""}, {0.0, "frost+"}}},
        {"heat at the threshold, over only below the band",
         thresholds({}, 30.0),
         {{29.9375, ""},
          {30.0, "heat+"},
          {35.0, ""},
          {29.5, ""},
          {29.4375, "heat-"},
          {29.9375, ""},
          {30.0, "heat+"}}},
        {"both kinds side by side",
         thresholds(0.0, 25.0),
         {{10.0, ""}, {-1.0, "frost+"}, {26.0, "frost- heat+"}, {-0.5, "frost+ heat-"}}},
        {"thresholds with decimals compare exactly",
         thresholds(-0.1, {}),
         {{-0.0625, ""}, {-0.125, "frost+"}, {0.375, ""}, {0.4375, "frost-"}}},
        {"the sensor's extremes",
         thresholds(-55.0, 125.0),
         {{-55.0, "frost+"}, {125.0, "frost- heat+"}}},
        {"no thresholds, no alerts", thresholds({}, {}), {{-55.0, ""}, {125.0, ""}}},
    };
    for (const auto& c : cases) {
        // A new object for each case, since an alert still held from the case before would swallow
        // the next start.
        Alerts alerts(c.settings);
        alerts.setExpecting(true, 0);
        std::int64_t now = 0;
        for (const Step& step : c.steps) {
            // One second between readings stays far below the time after which a sensor counts as
            // lost, so no "lost" mixes into the expected strings.
            now += 1000;
            EXPECT_EQ(said(alerts.reading(at(step.celsius), now)), step.changes)
                << c.name << ", at " << step.celsius;
        }
    }
}

TEST(Alerts, ASensorIsLostAfterItsMinutesWithoutAReadingAndBackAtTheNext) {
    AlertSettings settings;
    settings.sensorLostMinutes = 10;
    Alerts alerts(settings);
    alerts.setExpecting(true, 0);
    EXPECT_EQ(said(alerts.reading(at(20.0), 5 * kMinute)), "");
    // The deadline runs from the last reading, not from the start of measuring: 5 + 10 minutes.
    EXPECT_EQ(alerts.lostDeadline(), 15 * kMinute);
    // One millisecond early is not yet a loss; the deadline itself, on the next call, is.
    EXPECT_EQ(said(alerts.noReading(15 * kMinute - 1, 1)), "");
    const std::vector<AlertChange> lost = alerts.noReading(15 * kMinute, 1);
    ASSERT_EQ(said(lost), "lost+");
    EXPECT_EQ(lost[0].withoutReadingMs, 10 * kMinute);
    EXPECT_EQ(lost[0].port, 1);
    EXPECT_FALSE(lost[0].reading);
    EXPECT_EQ(said(alerts.noReading(40 * kMinute, 1)), "") << "not repeated while it holds";
    // While a loss holds there is nothing left to wait for, so a caller that sets a timer by the
    // deadline gets none.
    EXPECT_FALSE(alerts.lostDeadline());

    const std::vector<AlertChange> back = alerts.reading(at(19.5), 42 * kMinute);
    ASSERT_EQ(said(back), "lost-");
    // Counted from the last reading at 5 minutes, not from the moment the loss was told: 42 - 5 =
    // 37.
    EXPECT_EQ(back[0].withoutReadingMs, 37 * kMinute) << "the whole gap";
    ASSERT_TRUE(back[0].reading);
    EXPECT_EQ(back[0].reading->rawSixteenths, 19.5 * 16);
    EXPECT_EQ(alerts.lostDeadline(), 52 * kMinute);
}

TEST(Alerts, NoReadingAtAllSinceMeasuringBeganCountsFromItsStart) {
    // The default settings carry a limit of 10 minutes, as the loss at 70 after a start at 60
    // shows.
    Alerts alerts(AlertSettings{});
    EXPECT_FALSE(alerts.lostDeadline()) << "nothing expected yet";
    // Before setExpecting(true) the time passed does not count, however late the clock stands.
    EXPECT_EQ(said(alerts.noReading(60 * kMinute, 2)), "");
    alerts.setExpecting(true, 60 * kMinute);
    EXPECT_EQ(said(alerts.noReading(69 * kMinute, 2)), "");
    EXPECT_EQ(said(alerts.noReading(70 * kMinute, 2)), "lost+");
}

TEST(Alerts, APauseStopsTheLostClockWithoutResettingIt) {
    Alerts alerts(thresholds(0.0, {}));
    alerts.setExpecting(true, 0);
    EXPECT_EQ(said(alerts.reading(at(-1.0), 0)), "frost+");
    alerts.setExpecting(false, 4 * kMinute);
    EXPECT_FALSE(alerts.lostDeadline());
    EXPECT_EQ(said(alerts.noReading(60 * kMinute, 1)), "") << "paused for an hour: no loss";
    alerts.setExpecting(true, 60 * kMinute);
    // Of the 10 minutes 4 were used before the pause, so 6 remain from the restart: 60 + 6 = 66.
    EXPECT_EQ(alerts.lostDeadline(), 66 * kMinute) << "four minutes were counted before";
    // A port let go and measured again at once costs nothing.
    alerts.setExpecting(false, 61 * kMinute);
    alerts.setExpecting(true, 61 * kMinute);
    // By now 4 + 1 minutes are used and 5 remain, which from 61 gives the same 66.
    EXPECT_EQ(alerts.lostDeadline(), 66 * kMinute);
    EXPECT_EQ(said(alerts.reading(at(-0.5), 62 * kMinute)), "")
        << "frost held across the pause: not told again";
    EXPECT_EQ(said(alerts.reading(at(1.0), 62 * kMinute)), "frost-");
    EXPECT_EQ(alerts.lostDeadline(), 72 * kMinute) << "a reading gives the whole time again";

    // A loss that holds keeps holding through a pause, until a reading.
    std::vector<AlertChange> lost = alerts.noReading(72 * kMinute, 1);
    ASSERT_EQ(said(lost), "lost+");
    EXPECT_EQ(lost[0].withoutReadingMs, 10 * kMinute);
    alerts.setExpecting(false, 73 * kMinute);
    alerts.setExpecting(true, 80 * kMinute);
    EXPECT_EQ(said(alerts.noReading(95 * kMinute, 1)), "");
    const std::vector<AlertChange> back = alerts.reading(at(2.0), 96 * kMinute);
    ASSERT_EQ(said(back), "lost-");
    // The last reading came at 62, so 96 - 62 = 34. The deadline leaves pauses out, but the
    // reported gap does not.
    EXPECT_EQ(back[0].withoutReadingMs, 34 * kMinute) << "the gap on the clock, pause included";
}

TEST(Alerts, ZeroMinutesTurnsTheLostAlertOff) {
    AlertSettings settings;
    settings.sensorLostMinutes = 0;
    Alerts alerts(settings);
    alerts.setExpecting(true, 0);
    EXPECT_FALSE(alerts.lostDeadline());
    // A limit of zero means off, not a loss at the first call without a reading.
    EXPECT_EQ(said(alerts.noReading(1000 * kMinute, 1)), "");
}

TEST(Alerts, AnotherSensorOrPortEndsWhatHeldAndIsJudgedAfresh) {
    Alerts alerts(thresholds(0.0, 30.0));
    alerts.setExpecting(true, 0);
    EXPECT_EQ(said(alerts.reading(at(-4.0, 1), 1000)), "frost+");
    const std::vector<AlertChange> moved = alerts.reading(at(-3.0, 2), 2000);
    // The end of the old alert must come before the start of the new one, as both are of the same
    // kind.
    ASSERT_EQ(said(moved), "frost-(other) frost+") << "COM2 is freezing too: its own alert";
    EXPECT_EQ(moved[0].port, 1) << "the ended alert was COM1's";
    EXPECT_EQ(moved[1].port, 2);

    ShownReading swapped = at(20.0, 2);
    // The port stays the same and only the ROM code differs from the reading before, which is
    // enough to count as another sensor. At 20.0 °C neither limit is met, so nothing new starts.
    swapped.sensor = RomCode{0x28, 1, 2, 3, 4, 5, 6, 0x77};
    EXPECT_EQ(said(alerts.reading(swapped, 3000)), "frost-(other)");
    EXPECT_EQ(said(alerts.reading(swapped, 4000)), "");
}

TEST(TodayRange, TheDaysLowestAndHighestFromOneSensorSinceMidnight) {
    TodayRange today;
    const auto reading = [](double celsius, int day, int hour, std::int32_t port = 1) {
        ShownReading r = at(celsius, port);
        r.time = CivilTime{2026, 12, day, hour, 0, 0, 3600};
        return r;
    };
    EXPECT_FALSE(today.on(CivilTime{2026, 12, 21, 8, 0, 0, 3600}));
    EXPECT_TRUE(today.take(reading(3.0, 21, 8)));
    EXPECT_TRUE(today.take(reading(-1.5, 21, 9)));
    EXPECT_TRUE(today.take(reading(4.25, 21, 10)));
    // take returns whether the range changed, not whether the reading was accepted.
    EXPECT_FALSE(today.take(reading(2.0, 21, 11))) << "inside the range: no change";
    std::optional<DayRange> range = today.on(CivilTime{2026, 12, 21, 23, 59, 59, 3600});
    ASSERT_TRUE(range);
    // The range is in sixteenths: -1.5 * 16 = -24, and 4.25 * 16 = 68 for the highest.
    EXPECT_EQ(range->lowest, -24);
    EXPECT_EQ(range->highest, 68);
    EXPECT_FALSE(today.on(CivilTime{2026, 12, 22, 0, 0, 1, 3600})) << "yesterday's is not today's";

    EXPECT_TRUE(today.take(reading(5.0, 22, 0)));
    range = today.on(CivilTime{2026, 12, 22, 0, 1, 0, 3600});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->lowest, 80) << "a new day starts afresh";
    EXPECT_TRUE(today.take(reading(9.0, 22, 1, 2)));
    // 9.0 * 16 = 144. Had the ranges of the two ports been merged, the lowest would still be 80.
    EXPECT_EQ(today.on(CivilTime{2026, 12, 22, 1, 0, 0, 3600})->lowest, 144)
        << "another port starts afresh";
}

TEST(TodayRange, TheLogsRowsOfTodayFromTheSamePortCountAfterARestart) {
    // 2026-12-21 00:30 and 23:10 local (+01:00); 2026-12-20 23:30 local; COM2's.
    auto row = [](std::int64_t localSeconds, double min, double max, const char* port) {
        MinuteRow r;
        // A row's start is in UTC seconds, so the offset of one hour is taken off the local time.
        r.start = localSeconds - 3600;
        r.utcOffset = 3600;
        r.min = min;
        r.max = max;
        r.mean = (min + max) / 2;
        r.readings = 60;
        r.sensor = "0000015B1CA2H";
        r.port = port;
        return r;
    };
    constexpr std::int64_t kDec21 = 1797811200;  // 2026-12-21 00:00 as local seconds
    const std::vector<MinuteRow> rows{
        row(kDec21 - 1800, -9.0, -8.0, "COM1"), row(kDec21 + 1800, -2.0, -1.9375, "COM1"),
        row(kDec21 + 7200, 6.0, 7.5, "COM2"), row(kDec21 + 23 * 3600, 0.5, 3.0, "COM1")};
    ShownReading now = at(1.0, 1);
    now.time = CivilTime{2026, 12, 21, 23, 30, 0, 3600};
    TodayRange today;
    // Port and sensor name both match the COM1 rows, so the day and the port decide which rows
    // count. The current 1.0 °C is 16 sixteenths and lies inside the expected -32 to 48, so it
    // cannot hide a wrong row.
    today.seed(rows, now, "0000015B1CA2H");
    const std::optional<DayRange> range = today.on(now.time);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->lowest, -32) << "-2.0 °C at 00:30; not yesterday's -9.0";
    EXPECT_EQ(range->highest, 48) << "3.0 °C; not COM2's 7.5";
}

}  // namespace
}  // namespace thermo
