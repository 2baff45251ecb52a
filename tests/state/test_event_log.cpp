// The event log: priorities the journal reads, debug lines only when verbose,
// and repeated failures written once and then counted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/event_log.h"

namespace thermo {
namespace {

// Collects the lines the log writes and gives it a clock that moves only when a test sets it. The
// two callbacks capture this, so the fixture must stay where it was built.
struct LogFixture {
    std::vector<std::string> lines;
    // In milliseconds: a step of 51'000 is 51 s.
    std::int64_t now = 0;
    EventLog log{[this](const std::string& line) { lines.push_back(line); },
                 [this] { return now; }};
};

TEST(EventLog, EachPriorityStartsItsLineAsTheJournalReadsIt) {
    LogFixture f;
    f.log.error(QStringLiteral("e"));
    f.log.warning(QStringLiteral("w"));
    f.log.info(QStringLiteral("i °C"));
    f.log.debug(QStringLiteral("hidden"));
    f.log.setVerbose(true);
    f.log.debug(QStringLiteral("d"));
    // Four lines for five calls: the debug message sent before setVerbose is dropped, not kept and
    // written later.
    EXPECT_EQ(f.lines, (std::vector<std::string>{"<3>e", "<4>w", "<6>i °C", "<7>d"}));
}

TEST(EventLog, ALineBreakInAMessageNeverStartsALineWithoutPriority) {
    LogFixture f;
    f.log.error(QStringLiteral("Port COM1 is not available.\nopen /dev/ttyS0: busy"));
    EXPECT_EQ(f.lines,
              (std::vector<std::string>{"<3>Port COM1 is not available. open /dev/ttyS0: busy"}));
}

TEST(EventLog, ARepeatedFailureIsWrittenOnceAndCountedUntilItEnds) {
    LogFixture f;
    const QString text = QStringLiteral("weather file /x: File access denied.");
    // The first failure is written at once and the other 42 are only counted. The clock also moves
    // after the last one, so it stands at 43 x 51 s when the loop ends.
    for (int i = 0; i < 43; ++i) {
        f.log.failure(QStringLiteral("weather"), LogPriority::Error, text);
        f.now += 51'000;
    }
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_TRUE(f.log.failing(QStringLiteral("weather")));
    // Returns true because a failure was open. This call writes the pending count and forgets the
    // topic.
    EXPECT_TRUE(f.log.resolved(QStringLiteral("weather")));
    EXPECT_FALSE(f.log.failing(QStringLiteral("weather")));
    ASSERT_EQ(f.lines.size(), 2u);
    // The time runs from the first failure to the resolve: 2193 s is 36.55 min, rounded to 37. The
    // line repeats the priority and text of the failure.
    EXPECT_EQ(f.lines[1], "<3>weather file /x: File access denied. (… 42 more times in 37 min)");
    // Over, so nothing is left to count.
    EXPECT_FALSE(f.log.resolved(QStringLiteral("weather")));
    EXPECT_EQ(f.lines.size(), 2u);
}

TEST(EventLog, AFailureThatNeverEndsIsCountedOnceAnHour) {
    LogFixture f;
    // Failure i comes at i x 51 s. The one at i = 70 is at 3570 s, still under an hour; i = 71 is
    // at 3621 s and brings the count line, with no call to resolved.
    for (int i = 0; i <= 71; ++i) {
        f.log.failure(QStringLiteral("w"), LogPriority::Error, QStringLiteral("fails"));
        f.now += 51'000;
    }
    // 71 repeats: the one at 61 min (the 71st write) completes the first hour.
    ASSERT_EQ(f.lines.size(), 2u);
    EXPECT_EQ(f.lines[1], "<3>fails (… 71 more times in 1 h)");
}

TEST(EventLog, ADifferentFailureWritesTheCountOfTheOldOneFirst) {
    LogFixture f;
    const QString topic = QStringLiteral("weather");
    f.log.failure(topic, LogPriority::Error, QStringLiteral("Disk full."));
    f.now = 2000;
    f.log.failure(topic, LogPriority::Error, QStringLiteral("Disk full."));
    // A new text under the same topic closes the old count, 1 repeat in 2 s, before its own line
    // is written.
    f.log.failure(topic, LogPriority::Error, QStringLiteral("File access denied."));
    // Other topics are counted apart.
    f.log.failure(QStringLiteral("sensor"), LogPriority::Warning, QStringLiteral("Disk full."));
    // The sensor line has the same text as the first weather failure and is still written at once,
    // because repeats are matched within a topic.
    EXPECT_EQ(f.lines,
              (std::vector<std::string>{"<3>Disk full.", "<3>Disk full. (… 1 more time in 2 s)",
                                        "<3>File access denied.", "<4>Disk full."}));
}

TEST(EventLog, ShutDownWritesTheCountsStillOpen) {
    LogFixture f;
    f.log.failure(QStringLiteral("a"), LogPriority::Warning, QStringLiteral("a"));
    f.log.failure(QStringLiteral("a"), LogPriority::Warning, QStringLiteral("a"));
    f.log.failure(QStringLiteral("b"), LogPriority::Warning, QStringLiteral("b"));
    // Topic b failed once, so it has no repeats and gets no count line. The clock never moved,
    // hence 0 s for topic a.
    f.log.flushRepeats();
    EXPECT_EQ(f.lines, (std::vector<std::string>{"<4>a", "<4>b", "<4>a (… 1 more time in 0 s)"}));
}

TEST(EventLog, DurationsReadAsPeopleSayThem) {
    // Values are rounded to the unit shown: 299 s is 4.98 min and reads 5 min. From an hour on,
    // minutes follow only when there are some: 12'000 s is 200 min, so 3 h 20 min.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 s"},         {12'400, "12 s"},   {59'400, "59 s"},           {60'000, "1 min"},
        {299'000, "5 min"}, {3'600'000, "1 h"}, {12'000'000, "3 h 20 min"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(EventLog::durationText(ms), QString::fromLatin1(text)) << ms;
}

}  // namespace
}  // namespace thermo
