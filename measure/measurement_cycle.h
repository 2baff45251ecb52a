#pragma once
// The five-tick measurement cycle, one step per 200 ms tick of Timer1:
//   phase 1  bus reset (no presence: no reading, new cycle)
//   phase 2  SKIP ROM, CONVERT T
//   phase 3  nothing: the conversion runs
//   phase 4  bus reset for the read (no presence: no reading, new cycle)
//   phase 5  SKIP ROM, READ SCRATCHPAD, all nine bytes; the weather file when
//            the interval has run out; then the cells and the title
// Every other phase (0, 6..255) does nothing. The phase is 8 bits and wraps;
// the tick count is signed 32 bits and counts every tick.
//
// A scratchpad the acceptance rules refuse or hold back (see
// measure/reading_acceptance.h) is no reading: the cells show the no-reading
// pattern, the title keeps the last reading, no file is written and the tick
// count is not reset, so the next good reading writes the overdue file.
//
// A failed write leaves the cells, the title and the tick count as they
// were: that reading is not shown. The next cycle starts at the next tick and
// its readings are shown as usual; the file stays overdue and is tried again
// at the first reading step kWriteRetryTicks (about 51 s) after the failed
// attempt, or sooner once the file's folder or the file itself has changed
// (see WeatherFile::placeChangedSinceFailure). Its error box is shown once the
// tick has returned (queued to the event loop), captioned with the application
// title of that moment. While such a box is open, further failures open no
// second box.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>

#include "link/one_wire_link.h"
#include "measure/reading_acceptance.h"
#include "measure/weather_file.h"
#include "state/message_boxes.h"
#include "state/window_state.h"

namespace thermo {

class MeasurementCycle : public QObject {
    Q_OBJECT
  public:
    // 300 ticks of 200 ms are one minute of the interval.
    static constexpr std::int32_t kTicksPerMinute = 300;
    // Ticks from a failed weather-file write to the next attempt: the rhythm
    // of a cycle that idled through its 8-bit phase.
    static constexpr std::uint32_t kWriteRetryTicks = 256;

    // The counters live in `state`, the record `window` was made with and
    // the link keeps its presence flag in; `window` is where a reading is
    // shown and the interval and output path are read.
    MeasurementCycle(WindowState& window, ThermometerState& state, OneWireLink& link,
                     WeatherFile& weatherFile, MessageBoxes& boxes, QObject* parent = nullptr);

    // One tick of Timer1.
    void Timer1Timer();

    // A write-error box is queued or on screen.
    bool writeErrorBoxPending() const { return boxPending_; }

  signals:
    // A weather-file write failed (also when no box is opened for it).
    void weatherFileFailed(const thermo::IoError& error);
    // A reading passed every acceptance rule and is now in the cells.
    void readingAccepted(std::int16_t rawSixteenths);
    // A scratchpad was read but not shown; `reason` says which rule refused it, in words for a log.
    void readingRefused(const QString& reason);
    // No presence pulse at the reset of phase 1 or 4: no reading this cycle.
    void sensorSilent();
    // The weather file was written (not emitted for an empty path).
    void weatherFileWritten(const QString& path);

  private:
    void readingStep();
    void noPresence();
    void endWithoutReading();
    bool writeMayBeTried() const;
    void writeFailed(const IoError& error);
    void reportWriteFailure(const IoError& error);
    void showWriteError(const IoError& error);

    WindowState& window_;
    ThermometerState& state_;
    OneWireLink& link_;
    WeatherFile& weatherFile_;
    MessageBoxes& boxes_;
    ReadingAcceptance acceptance_;
    std::uint32_t ticks_ = 0;  // every tick since construction, for the acceptance's 10 s
    bool boxPending_ = false;
    // The tick of the failed write the file is waiting to be tried again after.
    std::optional<std::uint32_t> failedWriteAt_;
    // SKIP ROM and CONVERT T of this cycle echoed back as sent.
    bool conversionStarted_ = false;
};

}  // namespace thermo
