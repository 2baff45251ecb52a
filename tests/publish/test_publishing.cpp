// The station's side of publishing: the refusals' labels, and --aprs-info
// on the command line.

#include <gtest/gtest.h>

#include "station/command_line.h"
#include "station/publishing.h"

namespace thermo {
namespace {

// Table-driven checks of two translations: the text of a refused reading into the label it is
// counted under, and a list of arguments into a parsed command line. Both tests walk their rows in
// one loop and print the row's own text on a failure, so a new reason or option is covered by
// adding a row. No station, sensor or file is needed.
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
    // Some reasons share words and still need different labels: "held back until confirmed" ends
    // the power-on text and also stands in the jump from 21 to 30 degrees, yet the first is
    // PowerOn and the second Unconfirmed. A text that fits none must give Other.
    for (const Case& c : cases)
        EXPECT_EQ(refusalReasonOf(QString::fromUtf8(c.reason)), c.label) << c.reason;
}

// An age is accepted only beside --aprs-info and only as a whole number above 0. --settings may go
// along, while --print, --port, --headless or a second --aprs-info make the line an error.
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
        // A refused line has no further values to check, so the 0 in its maxAge column is not
        // used.
        if (!c.ok) continue;
        EXPECT_TRUE(line.aprsInfo);
        // An absent age reads as 0 here, which cannot be mistaken for a given one because
        // "--max-age 0" is among the refused rows.
        EXPECT_EQ(line.maxAgeMinutes.value_or(0), c.maxAge);
    }
}

}  // namespace
}  // namespace thermo
