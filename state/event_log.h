#pragma once
// What happened, for the station owner who wants to know afterwards why the
// beacon had no temperature last night: one line per change of state (never
// one per tick) on standard error, each starting with the priority the
// journal reads from a service's output: <3> error, <4> warning, <6> info,
// <7> debug. Debug lines are written only when verbose, which an option or
// QT_LOGGING_RULES="ds18b20.debug=true" turns on.
//
// A failure that keeps coming back (a weather file that cannot be written
// every 51 s, a sensor that keeps failing its CRC) is written once; its
// repeats are counted, and the count is written when the failure changes or
// ends, and at the latest an hour after the last line about it:
//   <3>weather file /srv/wx.txt: File access denied.
//   <3>weather file /srv/wx.txt: File access denied. (… 70 more times in 1 h)
//
// All calls come from the thread of the event loop.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace thermo {

enum class LogPriority { Error = 3, Warning = 4, Info = 6, Debug = 7 };

class EventLog {
  public:
    // Takes one finished line (priority prefix included, no line end).
    using Sink = std::function<void(const std::string& line)>;
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::int64_t kSummaryPeriodMs = 60 * 60 * 1000;

    // Standard error and the steady clock.
    EventLog();
    EventLog(Sink sink, Clock clock);

    // Verbose: debug lines are written too. Also on when the logging rules
    // enable the "ds18b20" category's debug messages.
    void setVerbose(bool verbose) { verbose_ = verbose; }
    bool verbose() const;

    void write(LogPriority priority, const QString& text);
    void error(const QString& text) { write(LogPriority::Error, text); }
    void warning(const QString& text) { write(LogPriority::Warning, text); }
    void info(const QString& text) { write(LogPriority::Info, text); }
    void debug(const QString& text) { write(LogPriority::Debug, text); }

    // A failure about `topic` (one thing that can fail: the weather file, the
    // reading, the port). The same text under the same topic as the last one
    // is counted instead of written; a different text writes the count of the
    // old one first.
    void failure(const QString& topic, LogPriority priority, const QString& text);
    // The failure about `topic` is over: its count is written. True when a
    // failure about it was open.
    bool resolved(const QString& topic);
    bool failing(const QString& topic) const { return open_.count(topic) != 0; }
    // Writes the counts of every open failure (at shut-down).
    void flushRepeats();

    // "12 s", "5 min", "1 h", "3 h 20 min".
    static QString durationText(std::int64_t ms);

  private:
    struct OpenFailure {
        LogPriority priority;
        QString text;
        std::int64_t since = 0;  // the last line written about it
        int repeats = 0;         // not written since
    };
    void writeRepeats(OpenFailure& failure, std::int64_t now);

    Sink sink_;
    Clock clock_;
    bool verbose_ = false;
    std::map<QString, OpenFailure> open_;
};

}  // namespace thermo
