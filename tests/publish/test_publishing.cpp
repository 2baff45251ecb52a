// The station's side of publishing: the reading made from the cycle's
// signals, the refusals' labels, and --aprs-info on the command line.

#include <gtest/gtest.h>

#include "measure/wall_clock.h"
#include "state/thermometer_state.h"
#include "state/window_state.h"
#include "station/command_line.h"
#include "station/publishing.h"

namespace thermo {
namespace {

struct FixedClock final : WallClock {
    CivilTime now() override { return CivilTime{2026, 12, 21, 10, 14, 38, 3600}; }
};

TEST(ShownReadingOf, TheWindowsSensorThePortAndTheClock) {
    ThermometerState state;
    WindowState window(state);
    window.setEID(QStringLiteral("28H"));
    window.setESNum(QStringLiteral("0000015B1CA2H"));
    state.CurrentPort = 2;
    FixedClock clock;
    const ShownReading r = shownReadingOf(-371, clock, window, state);
    EXPECT_EQ(r.rawSixteenths, -371);
    EXPECT_EQ(r.port, 2);
    EXPECT_EQ(r.time.hour, 10);
    EXPECT_EQ(r.time.utcOffsetSeconds, 3600);
    // The CRC made again: the code is the one the sensor sends.
    EXPECT_EQ(r.sensor, (RomCode{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96}));
}

TEST(RefusalReasonOf, TheCyclesWordsToTheMetricsLabels) {
    struct Case {
        const char* reason;
        RefusalReason label;
    } cases[] = {
        {"scratchpad CRC-8 does not match", RefusalReason::Crc},
        {"the sensor restarted: it lost power during a conversion", RefusalReason::Power},
        {"85.0 °C power-on value held back until confirmed", RefusalReason::PowerOn},
        {"scratchpad all 0x00: data line shorted", RefusalReason::Wiring},
        {"scratchpad all 0xFF: no sensor answering", RefusalReason::Wiring},
        {"configuration byte 0x1F is not a DS18B20's", RefusalReason::Damaged},
        {"TL or the configuration byte changed: a damaged block", RefusalReason::Damaged},
        {"conversion not finished after 2000 ms", RefusalReason::Unfinished},
        {"no conversion certain before this read (a command or the status slots damaged)",
         RefusalReason::Unconverted},
        {"30.0000 °C held back until confirmed: a jump from 21.0000 °C",
         RefusalReason::Unconfirmed},
        {"two reads of one conversion disagree: 21.0 °C and 22.0 °C", RefusalReason::Disagreeing},
        {"something new", RefusalReason::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalReasonOf(QString::fromUtf8(c.reason)), c.label) << c.reason;
}

TEST(AprsInfoOption, ParsedAndCheckedForBothPrograms) {
    struct Case {
        QStringList args;
        ProgramKind kind;
        bool ok;
        int maxAge;  // 0: none given
    } cases[] = {
        {{"--aprs-info"}, ProgramKind::Station, true, 0},
        {{"--aprs-info"}, ProgramKind::Desktop, true, 0},
        {{"--aprs-info", "--max-age", "30"}, ProgramKind::Desktop, true, 30},
        {{"--max-age=5", "--aprs-info", "--settings", "x.ini"}, ProgramKind::Station, true, 5},
        {{"--max-age", "5"}, ProgramKind::Station, false, 0},
        {{"--aprs-info", "--max-age", "0"}, ProgramKind::Station, false, 0},
        {{"--aprs-info", "--max-age", "ten"}, ProgramKind::Station, false, 0},
        {{"--aprs-info", "--max-age"}, ProgramKind::Station, false, 0},
        {{"--aprs-info", "--print"}, ProgramKind::Station, false, 0},
        {{"--aprs-info", "--port", "/dev/ttyUSB0"}, ProgramKind::Station, false, 0},
        {{"--aprs-info", "--headless"}, ProgramKind::Desktop, false, 0},
        {{"--aprs-info", "--aprs-info"}, ProgramKind::Station, false, 0},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args, c.kind);
        EXPECT_EQ(line.action != CommandLine::Action::Error, c.ok)
            << c.args.join(' ').toStdString() << ": " << line.error.toStdString();
        if (!c.ok) continue;
        EXPECT_TRUE(line.aprsInfo);
        EXPECT_EQ(line.maxAgeMinutes.value_or(0), c.maxAge);
    }
}

}  // namespace
}  // namespace thermo
