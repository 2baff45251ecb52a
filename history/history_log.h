#pragma once
// The temperature log of a running program, windowed or headless: it takes
// every reading the measurement cycle accepts, of every sensor on the bus,
// gathers each sensor's minute into a row of its own (see
// minute_aggregator.h) and appends the row to the month's file (see
// log_folder.h) as soon as the minute is over. The rows of one minute go
// out together, in the order their sensors first gave a reading (ROM order,
// as the cycle reads them); a sensor that gave none that minute has no row. A look at the wall
// clock once a second closes a minute that no further reading closes.
//
// A row that cannot be written stays queued and is tried again each minute,
// with the rows after it, in order, until the folder takes them; a week of
// rows is kept for each sensor on the bus, older ones are dropped. The first
// failure of a spell, and the end of the spell, are one line each for the
// program's log (standard error
// unless setReport says otherwise); nothing else notices: no box, and the
// measuring and the weather file go on.
//
// With logging disabled the rows are still made, announced and kept for a
// week in memory (the history window shows them), but no file is touched.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/log_folder.h"
#include "history/log_retention.h"
#include "history/log_settings.h"
#include "history/minute_aggregator.h"
#include "history/minute_row.h"
#include "measure/measurement_cycle.h"
#include "measure/wall_clock.h"
#include "state/window_state.h"

namespace thermo {

// A week of minutes (for each sensor).
inline constexpr std::size_t kMaxQueuedRows = 7 * 24 * 60;

Moment momentOf(const CivilTime& time);

class HistoryLog final : public QObject {
    Q_OBJECT
  public:
    // Takes one line of text for standard error (the default) or a test.
    using Report = std::function<void(const std::string& line)>;

    // Each reading comes with its time, sensor and port (ShownReading);
    // the clock closes minutes no reading closes. `folder` is where the
    // files go.
    HistoryLog(MeasurementCycle& cycle, WallClock& clock, WindowState& window,
               const LogSettings& settings, std::string folder, QObject* parent = nullptr);
    // Writes the minute gathered so far.
    ~HistoryLog() override;

    // The log as the settings file's [Log] section makes it, for the windowed
    // and the headless program alike. `defaultFolder` is used when the
    // section names none; empty, and none named, the log writes no file.
    static std::unique_ptr<HistoryLog> fromSettings(MeasurementCycle& cycle, WallClock& clock,
                                                    WindowState& window,
                                                    const std::string& settingsPath,
                                                    const std::string& defaultFolder);

    const LogSettings& settings() const { return settings_; }
    // The history window's size and span, kept in the settings file (when
    // the log came from one) for the next start.
    Status rememberWindow(int width, int height, Span span);

    void setReport(Report report) { report_ = std::move(report); }

    // Removes a month older than the settings keep (by the rule of
    // log_retention.h; again each hour, at most one a day), and starts
    // looking at the clock once a second.
    void start();
    // The look at the clock: closes an ended minute and writes what is due.
    void poll();
    // Shut-down: the minute so far is closed and written. A reading after
    // it starts a new minute (the station takes none).
    void finish();

    bool enabled() const { return enabled_; }
    const std::string& folder() const { return folder_.path(); }
    // Rows closed but in no file (yet), oldest first.
    const std::deque<MinuteRow>& queued() const { return queue_; }
    // The latest reading of the chosen sensor (the window's) and when it came.
    std::optional<std::pair<std::int16_t, Moment>> lastReading() const { return last_; }

  signals:
    // A minute is over and its row made (written or queued).
    void rowClosed(const thermo::MinuteRow& row);
    // A reading of the chosen sensor was accepted at `utcSeconds`.
    void readingTaken(qint16 rawSixteenths, qint64 utcSeconds);

  private:
    void take(const ShownReading& reading);
    void takeChosen(const ShownReading& reading);
    // Closes every sensor's minute that is over at `now`, in their order.
    void closeOver(Moment now);
    void closed(std::optional<MinuteRow> row, Moment now);
    void writeQueued(Moment now);
    void removeOldMonth(Moment now);

    WallClock& clock_;
    WindowState& window_;
    LogSettings settings_;
    std::string settingsPath_;
    LogFolder folder_;
    bool enabled_;
    int keepMonths_;
    // One per sensor that gave a reading in the minute being gathered.
    std::vector<MinuteAggregator> minutes_;
    // The most sensors that gave readings in one minute since the start.
    std::size_t sensorsSeen_ = 1;
    std::deque<MinuteRow> queue_;
    std::optional<std::pair<std::int16_t, Moment>> last_;
    // The minute of the last attempt to write, so a failing folder is tried
    // once a minute, not once a second.
    std::optional<std::int64_t> triedMinute_;
    bool failing_ = false;
    std::size_t dropped_ = 0;
    // Seconds of running: the looks at the clock since start.
    std::int64_t running_ = 0;
    std::int64_t lastCleanUp_ = 0;
    std::optional<std::int64_t> lastRemoval_;
    std::optional<YearMonth> lastWritten_;
    std::optional<YearMonth> folderNewest_;
    ClockWatch clockWatch_;
    std::string heldBack_;
    QTimer timer_;
    Report report_;
};

}  // namespace thermo
