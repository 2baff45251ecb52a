/*
 * Drives the window's state without a real window: the tests call the handlers and setters
 * directly, then read back texts, check marks, colours and emitted signals. An identification with
 * a good CRC or a start click sets the cycle running, readings fill the cells and titles, and
 * pausing, stopping or clearing each undo a different part of that. The tests pin down those
 * differences, and that repeating a call with nothing new sets off no signal or handler.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <tuple>
#include <vector>

#include "state/window_state.h"

namespace thermo {
namespace {

// The state must be declared before the window, which is built on it. The window keeps reading
// this record, so a test can change CurrentPort directly.
struct Model {
    ThermometerState state;
    WindowState window{state};
};

// A reading of `sixteenths` as the cycle shows it.
ShownReading shownReading(std::int16_t sixteenths) {
    // The fields not set here, such as port, time and sensor, keep their defaults.
    ShownReading reading;
    reading.rawSixteenths = sixteenths;
    return reading;
}

// The first byte is the family code and the last the CRC. The six between are the serial number,
// lowest byte first, so its text shows them reversed: 0000015B1CA2H.
const RomCode kSensor{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x8D};

TEST(WindowState, StartsWithTheDesignTimeValues) {
    Model m;
    const WindowState& w = m.window;
    EXPECT_EQ(w.cellsText(), "0.0");
    EXPECT_EQ(w.cell(0), "");
    // Cell 3 holds the decimal point, in the cleared display too; the digits, or the dashes that
    // replace them, go around it.
    EXPECT_EQ(w.cell(3), ".");
    EXPECT_EQ(w.panelColour(), PanelColour::Yellow);
    EXPECT_FALSE(w.startChecked());
    EXPECT_TRUE(w.startEnabled());
    EXPECT_FALSE(w.alwaysOnTopChecked());
    EXPECT_FALSE(w.timer1Enabled());
    EXPECT_EQ(w.windowCaption(), "DS18B20");
    EXPECT_EQ(w.applicationTitle(), "DS18B20");
    EXPECT_EQ(w.left(), 276);
    EXPECT_EQ(w.top(), 155);
    // Before any sensor is identified these fields show placeholders with a failed CRC, not empty
    // texts.
    EXPECT_EQ(w.eid(), "FFH");
    EXPECT_EQ(w.esnum(), "FFFFFFFFFFFFH");
    EXPECT_EQ(w.ecrc(), "FAIL");
    // Port choices are numbered from 1, not 0.
    for (int port = 1; port <= 4; ++port) {
        EXPECT_TRUE(w.portChoice(port).enabled);
        EXPECT_FALSE(w.portChoice(port).checked);
    }
    EXPECT_EQ(w.outputPath(), "");
    EXPECT_EQ(w.interval().text(), "1");
    EXPECT_EQ(w.intervalValue(), 1);
}

TEST(WindowState, ClearReadingsKeepsTheLastReadingInTheCaption) {
    Model m;
    m.window.setIdentification(kSensor, RomVerdict::CrcOk);
    m.window.ShowReading(shownReading(376));  // 23.5 degC
    m.window.ClearReadings();
    // The caption is padded like the cells, hence the leading space. It keeps the reading, while
    // the application title below goes back to the program name.
    EXPECT_EQ(m.window.windowCaption(), QString::fromUtf8(" 23.5°"));
    EXPECT_EQ(m.window.applicationTitle(), "DS18B20");
    EXPECT_EQ(m.window.eid(), "");
    EXPECT_EQ(m.window.esnum(), "");
    EXPECT_EQ(m.window.ecrc(), "");
    EXPECT_EQ(m.window.cell(0), "");
    EXPECT_EQ(m.window.cell(1), "-");
    EXPECT_EQ(m.window.cell(2), "-");
    EXPECT_EQ(m.window.cell(3), ".");
    EXPECT_EQ(m.window.cell(4), "-");
    EXPECT_FALSE(m.window.timer1Enabled());
    // Start is disabled after clearing; a newly accepted sensor code enables it again.
    EXPECT_FALSE(m.window.startEnabled());
}

TEST(WindowState, TheStatusHoldsTheReadingAndTheWindowsTextsFollowIt) {
    Model m;
    m.state.CurrentPort = 2;
    m.window.setWantedPort(2);
    m.window.setIdentification(kSensor, RomVerdict::CrcOk);
    // -162 / 16 is -10.125; the cells cut this to one decimal, -10.1.
    ShownReading reading = shownReading(-162);  // -10.125 degC
    reading.time = CivilTime{2026, 12, 21, 6, 0, 1, 3600};
    reading.sensor = kSensor;
    reading.port = 2;
    m.window.ShowReading(reading);

    // The status is held by value, so it has to be fetched again after each change below.
    StationStatus status = m.window.status();
    EXPECT_EQ(status.shown, reading);
    EXPECT_EQ(status.last, reading);
    EXPECT_EQ(status.rom, kSensor);
    EXPECT_EQ(status.verdict, RomVerdict::CrcOk);
    EXPECT_EQ(status.heldPort, 2);
    EXPECT_EQ(status.wantedPort, 2);
    // No start click was made: the identification with a good CRC has already started the cycle.
    EXPECT_TRUE(status.measuring);
    EXPECT_EQ(m.window.cellsText(), "-10.1");
    EXPECT_EQ(m.window.applicationTitle(), QString::fromUtf8("-10.1°"));
    EXPECT_EQ(m.window.eid(), "28H");
    EXPECT_EQ(m.window.esnum(), "0000015B1CA2H");
    EXPECT_EQ(m.window.ecrc(), "OK");

    // No reading: the cells say so, the title keeps the last one.
    m.window.ShowNoReading();
    status = m.window.status();
    EXPECT_FALSE(status.shown.has_value());
    // From here shown and last differ: shown is empty, while last still holds the reading that the
    // title is made from.
    EXPECT_EQ(status.last, reading);
    EXPECT_EQ(m.window.cellsText(), "--.-");
    EXPECT_EQ(m.window.applicationTitle(), QString::fromUtf8("-10.1°"));

    // The port let go: the held port follows the record, the wanted stays.
    m.state.CurrentPort = 0;
    // Clearing also forgets the last reading, the sensor code and its verdict, which ShowNoReading
    // leaves in place.
    m.window.ClearReadings();
    status = m.window.status();
    EXPECT_EQ(status.heldPort, 0);
    EXPECT_EQ(status.wantedPort, 2);
    EXPECT_FALSE(status.last.has_value());
    EXPECT_EQ(status.verdict, RomVerdict::None);
    EXPECT_EQ(status.rom, kNoRomCode);
    EXPECT_FALSE(status.measuring);
}

TEST(WindowState, CrcOkStartsMeasuringOncePerChange) {
    Model m;
    QSignalSpy switched(&m.window, &WindowState::timer1Switched);
    // Start is disabled first, so that the test can see the verdict enable it.
    m.window.setStartEnabled(false);
    m.window.setIdentification(kSensor, RomVerdict::CrcOk);
    EXPECT_TRUE(m.window.timer1Enabled());
    EXPECT_TRUE(m.window.startChecked());
    EXPECT_TRUE(m.window.startEnabled());
    EXPECT_EQ(m.window.panelColour(), PanelColour::ButtonFace);
    ASSERT_EQ(switched.count(), 1);

    // The same verdict again runs no rule: a stopped cycle stays stopped.
    m.window.PauseMeasuring();
    // If a repeated verdict started the cycle again, it would undo a pause the user asked for.
    m.window.setIdentification(kSensor, RomVerdict::CrcOk);
    EXPECT_FALSE(m.window.timer1Enabled());
    // One switch on and one off by the pause; the repeated identification added none.
    EXPECT_EQ(switched.count(), 2);

    // Only a code whose CRC checked counts.
    for (const RomVerdict verdict : {RomVerdict::CrcFailed, RomVerdict::None}) {
        // A fresh model for each verdict, so that no running timer or earlier verdict carries
        // over.
        Model other;
        other.window.setStartEnabled(false);
        other.window.setIdentification(kSensor, verdict);
        EXPECT_FALSE(other.window.timer1Enabled()) << static_cast<int>(verdict);
        EXPECT_FALSE(other.window.startEnabled()) << static_cast<int>(verdict);
    }
}

TEST(WindowState, StartToggleStops) {
    Model m;
    m.window.MStart1Click();
    ASSERT_TRUE(m.window.timer1Enabled());
    m.window.MStart1Click();
    EXPECT_FALSE(m.window.timer1Enabled());
    EXPECT_FALSE(m.window.startChecked());
    EXPECT_EQ(m.window.panelColour(), PanelColour::Yellow);
}

TEST(WindowState, ResumeAfterPauseStartsAFreshCycleOnce) {
    Model m;
    QSignalSpy switched(&m.window, &WindowState::timer1Switched);
    QSignalSpy resumed(&m.window, &WindowState::measuringResumed);
    // Timer, check mark, colour (the cycle's counters: tests/measure).
    auto elements = [&m] {
        return std::tuple{m.window.timer1Enabled(), m.window.startChecked(),
                          m.window.panelColour()};
    };
    m.window.MStart1Click();
    m.window.PauseMeasuring();
    EXPECT_EQ(elements(), std::tuple(false, false, PanelColour::Yellow));
    m.window.ResumeMeasuring();
    EXPECT_EQ(elements(), std::tuple(true, true, PanelColour::ButtonFace));
    // The signal comes once for the start click and once for ResumeMeasuring, so both ways of
    // starting announce a fresh cycle.
    EXPECT_EQ(resumed.count(), 2);
    // On, off, on: the program's timer restarts a full period each time on.
    EXPECT_EQ(switched.count(), 3);
}

TEST(WindowState, DisabledStartDoesNothing) {
    Model m;
    // StopCycle disables Start. The click handler checks that itself, so calling it directly has
    // no effect either.
    m.window.StopCycle();
    m.window.MStart1Click();
    EXPECT_FALSE(m.window.startChecked());
    EXPECT_FALSE(m.window.timer1Enabled());
}

TEST(WindowState, StopCycleLeavesCheckMarkAndColour) {
    Model m;
    m.window.MStart1Click();
    m.window.ShowReading(shownReading(197));  // 12.3125 degC
    // Unlike PauseMeasuring, this clears neither the check mark nor the running colour; it stops
    // the timer and disables Start.
    m.window.StopCycle();
    EXPECT_FALSE(m.window.timer1Enabled());
    EXPECT_FALSE(m.window.startEnabled());
    EXPECT_TRUE(m.window.startChecked());
    EXPECT_EQ(m.window.panelColour(), PanelColour::ButtonFace);
    // 197 / 16 is 12.3125, shown as 12.3. The last reading stays in the caption after the stop.
    EXPECT_EQ(m.window.windowCaption(), QString::fromUtf8(" 12.3°"));
}

TEST(WindowState, EnablingAnEnabledTimerChangesNothing) {
    Model m;
    QSignalSpy switched(&m.window, &WindowState::timer1Switched);
    // The timer starts disabled, so of these four calls only the first and the third change
    // anything and emit. The signal's argument is the new state.
    m.window.setTimer1Enabled(true);
    m.window.setTimer1Enabled(true);
    m.window.setTimer1Enabled(false);
    m.window.setTimer1Enabled(false);
    ASSERT_EQ(switched.count(), 2);
    EXPECT_TRUE(switched.at(0).at(0).toBool());
    EXPECT_FALSE(switched.at(1).at(0).toBool());
}

TEST(WindowState, CheckingAPortChoiceRunsItsHandlerOnce) {
    Model m;
    std::vector<int> clicks;
    m.window.setPortChoiceClickHandler([&](int port) { clicks.push_back(port); });
    m.window.checkPortChoice(2);
    m.window.checkPortChoice(2);  // already checked: nothing
    m.window.checkPortChoice(4);
    EXPECT_EQ(clicks, (std::vector<int>{2, 4}));
    // The choices exclude each other: checking 4 has unchecked 2, without a handler call for 2.
    EXPECT_FALSE(m.window.portChoice(2).checked);
    EXPECT_TRUE(m.window.portChoice(4).checked);
    EXPECT_EQ(m.window.checkedPortChoice(), 4);
    m.window.uncheckAllPortChoices();  // unchecking runs nothing
    EXPECT_EQ(clicks.size(), 2u);
    // 0 means that no choice is checked, which is free for this as ports count from 1.
    EXPECT_EQ(m.window.checkedPortChoice(), 0);
    // A disabled choice can still be checked by the program.
    m.window.setPortChoiceEnabled(1, false);
    m.window.checkPortChoice(1);
    EXPECT_EQ(clicks.back(), 1);
}

TEST(WindowState, ANestedCheckOfTheSameChoiceRunsNothing) {
    // Port selection unchecks everything and checks the choice again from
    // inside the handler; the nested check runs the handler once more.
    Model m;
    int depth = 0, calls = 0;
    m.window.setPortChoiceClickHandler([&](int port) {
        ++calls;
        // Only the outermost call nests. Without this guard each call would uncheck and check
        // again, and the recursion would not end.
        if (depth++ == 0) {
            m.window.uncheckAllPortChoices();
            m.window.checkPortChoice(port);
        }
    });
    m.window.checkPortChoice(3);
    // The outer check makes the first call. Unchecking inside it makes port 3 count as new again,
    // so the nested check makes the second, which does nothing more.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m.window.checkedPortChoice(), 3);
}

TEST(WindowState, AlwaysOnTopTogglesAndShowsTheWindow) {
    Model m;
    QSignalSpy applied(&m.window, &WindowState::topmostApplied);
    EXPECT_FALSE(m.window.mainWindowShown());
    m.window.MAlwaysonTop1Click();
    EXPECT_TRUE(m.window.alwaysOnTopChecked());
    // The first toggle also shows the main window, which was not shown until then.
    EXPECT_TRUE(m.window.mainWindowShown());
    m.window.MAlwaysonTop1Click();
    EXPECT_FALSE(m.window.alwaysOnTopChecked());
    ASSERT_EQ(applied.count(), 2);
    // The signal carries the new setting: true for the first click, false for the second.
    EXPECT_TRUE(applied.at(0).at(0).toBool());
    EXPECT_FALSE(applied.at(1).at(0).toBool());
}

TEST(WindowState, SettingATextToItsValueEmitsNoChange) {
    Model m;
    QSignalSpy changed(&m.window, &WindowState::changed);
    m.window.setWindowCaption("DS18B20");
    m.window.ShowNoReading();  // from the design-time cells: one change
    m.window.ShowNoReading();
    // Drops what was emitted while the dashes were first put in place, so the count below covers
    // only the calls that follow.
    changed.clear();
    m.window.ShowNoReading();
    // Port 0, the empty path and the interval "1" are what a new window already holds, so none of
    // these setters has a change to report.
    m.window.setWantedPort(0);
    m.window.setOutputPath("");
    m.window.setIntervalText("1");
    EXPECT_EQ(changed.count(), 0);
}

}  // namespace
}  // namespace thermo
