#pragma once
// The five-tick measurement cycle, one step per 200 ms tick of Timer1:
//   phase 1  bus reset (no presence: no reading, new cycle); after measuring
//            starts and after a restart of the sensor, the power-on marker
//            is written first (measure/power_on_marker.h)
//   phase 2  SKIP ROM, CONVERT T
//   phase 3  nothing: the conversion runs (repeated for a slow sensor)
//   phase 4  nothing on the bus: the conversion still runs, and the read
//            slots of the next tick belong to it (no presence at the last
//            reset: no reading, new cycle)
//   phase 5  eight read slots (0 while the sensor still converts), then the
//            scratchpad read: reset, SKIP ROM, READ SCRATCHPAD, all nine
//            bytes, read again within the tick when the block is damaged or
//            held back; the weather file when the interval has run out; then
//            the cells and the title
// Every other phase (0, 6..255) does nothing. The phase is 8 bits and wraps;
// the tick count is signed 32 bits and counts every tick.
//
// A sensor still converting at phase 5 gives no reading, and its wait grows
// by one tick (phase 3 once more) per such cycle, up to 2 s after CONVERT T,
// so a slow sensor reads every cycle it can.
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
//
// The bus traffic of a tick (phases 1, 2, 4 and 5) runs as a job on the bus
// worker (link/bus_worker.h) and what it found is shown when the job
// returns, on this object's thread: the cells, the title, the weather file
// and the signals. What judges the blocks (the acceptance rules, the marker,
// the slow sensor's wait) belongs to the job side alone. A tick that comes
// while the last one's job still runs is held and run when it returns (one
// at most, as a long tick delays the next); one that comes while measuring
// is off is dropped, and so is the outcome of a job under way when measuring
// was switched off. Switching measuring on resets the counters at once and
// what judges the blocks in the next job.
//
// The counters are the cycle's own: the phase (8 bits, wraps) and the tick
// count (signed 32 bits) start at zero, and go back to zero when measuring
// is resumed: the phase as it is switched on, the count once it is.
//
// Several sensors. The window state's status says which sensors the bus
// holds (`sensors`, ROM order) and whether it is shared (`sharedBus`); each
// job takes them as the tick starts. One sensor on a bus of its own is
// addressed by SKIP ROM, exactly as above. On a shared bus:
//   phase 1  reset; the marker written to each sensor that needs it, each
//            transaction addressed by MATCH ROM; now and then a search for
//            sensors added since (kSearchTicks);
//   phase 2  one SKIP ROM + CONVERT T: every sensor converts at once;
//   phase 5  the read slots once (0 while any sensor converts), then for
//            each sensor a reset and MATCH ROM + READ SCRATCHPAD in one
//            burst, judged by the same rules, re-reads and marker as one
//            sensor, each with a history of its own (the acceptance, the
//            marker, the last fresh value), so a damaged block of one never
//            refuses or delays another's reading.
// Every sensor's accepted reading goes to the window state's list and to
// sensorReadingAccepted, with the sensor's offset from the sensor table
// added (the rules judge the register, never the offset value); one that
// gives none shows none there and is told by sensorReadingMissed. The
// chosen sensor (the status's `rom`) is the single path's: the cells, the
// title, the weather file and readingAccepted, or the no-reading cells and
// readingRefused; a chosen sensor not on the bus gives the no-reading
// cells. No presence at a reset ends the cycle for all (nobody answered).
//
// A sensor gone among several: one that no longer answers its MATCH ROM
// (nine bytes 0xFF while the others answer) shows no reading at once, and
// after kGoneSteps such reading steps in a row (about 10 s) is told gone by
// sensorGone; it stays listed and is read every cycle, so its return is
// told by sensorBack (its marker is written again, since it lost power).
//
// Phase 1 of a shared bus may take longer than its tick (markers for
// several sensors, the search); a tick held meanwhile is dropped, so that
// CONVERT T goes out at a tick of the timer's own and the read still comes
// the full wait after it.
//
// A sensor added while running: on a shared bus a look every kSearchTicks
// adds any new DS18B20 to the window state's list (setSensors) and tells it
// by sensorAdded. The look first checks that the bus holds just the sensors
// that answer and the other devices the last search found (BusHoldsExactly,
// a round trip a device); only a bus that changed, or a damaged check, is
// searched. A second sensor on a bus measured by SKIP ROM
// answers every read at once, and their wired-AND fails the checks: after
// kDamagedSteps damaged reading steps in a row, and every kDamagedSteps*6
// while they go on, searchWanted asks for the bus to be searched again. One
// sensor alone pays nothing but a counter for this.

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "link/bus_worker.h"
#include "link/one_wire_link.h"
#include "measure/power_on_marker.h"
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
    // Re-reads of a damaged block within its tick; a held-back one gets one
    // more to confirm it.
    static constexpr int kRereads = 2;
    static constexpr int kConfirmReads = 2;
    // A sensor among several that did not answer this many reading steps in
    // a row is told gone.
    static constexpr std::uint32_t kGoneSteps = 10;
    // Damaged reading steps in a row after which a bus measured by SKIP ROM
    // is to be searched again.
    static constexpr std::uint32_t kDamagedSteps = 10;
    // A shared bus is searched for new sensors this often (5 min).
    static constexpr std::uint32_t kSearchTicks = 5 * 60 * 5;
    // From CONVERT T to the read: 600 ms, growing up to 2 s.
    static constexpr std::uint32_t kBaseWaitMs = 600;
    static constexpr std::uint32_t kMaxWaitMs = 2000;
    // Refusals are counted for a log line this often.
    static constexpr std::uint32_t kCountTicks = 5 * 60 * 60;  // 1 h

    // `state` is the record `window` was made with and the link keeps its
    // presence flag in; `window` is where a reading is shown and the
    // interval and output path are read. A shown reading is stamped by
    // `readingClock` (the local time when none is given). The bus traffic
    // runs inline until runBusOn() names a worker.
    MeasurementCycle(WindowState& window, ThermometerState& state, OneWireLink& link,
                     WeatherFile& weatherFile, MessageBoxes& boxes,
                     WallClock* readingClock = nullptr, QObject* parent = nullptr);

    // The worker every later job runs on; it outlives this cycle's jobs.
    void runBusOn(BusWorker& worker) { bus_ = &worker; }

    // One tick of Timer1.
    void Timer1Timer();

    std::uint8_t CyclePhase() const { return cyclePhase_; }
    std::int32_t TickCount() const { return tickCount_; }
    // Sets both counters, for tests that start a cycle somewhere inside.
    void setCounters(std::uint8_t phase, std::int32_t tickCount) {
        cyclePhase_ = phase;
        tickCount_ = tickCount;
    }
    // A job of someone else's (a search) is posted to the bus worker: if it
    // lands between this cycle's CONVERT T and its read, that cycle reads
    // nothing and starts again at the next tick.
    void busTaken() { busTakenSinceConvert_ = true; }

    // A tick's job is under way on the worker.
    bool busy() const { return jobRunning_; }
    // A tick came while the job ran and waits for it.
    bool tickHeld() const { return tickHeld_; }

    // A write-error box is queued or on screen.
    bool writeErrorBoxPending() const { return boxPending_; }
    // How long after CONVERT T this sensor is read now (as the last job
    // that returned left it).
    std::uint32_t conversionWaitMs() const { return waitMs(shownExtraWaitTicks_); }

  signals:
    // A weather-file write failed (also when no box is opened for it).
    void weatherFileFailed(const thermo::IoError& error);
    // A reading passed every acceptance rule and is now on show, with its
    // time, the sensor's ROM code and the port it was read on.
    void readingAccepted(const thermo::ShownReading& reading);
    // Every sensor's reading that passed the rules, the chosen one's too
    // (after its readingAccepted): with several sensors on the bus, one per
    // sensor and cycle. The temperature log, the publishers and the
    // per-sensor views take these; the window's own readers take
    // readingAccepted.
    void sensorReadingAccepted(const thermo::ShownReading& reading);
    // One of several sensors gave no reading this cycle (its block refused,
    // or it did not answer MATCH ROM). The chosen one's loss also ends in
    // the no-reading cells, as with one sensor. `reason` says why in words
    // for a log, for the others; the chosen one's reason is told by
    // readingRefused or sensorSilent, and it is empty here.
    void sensorReadingMissed(const thermo::RomCode& sensor, const QString& reason);
    // A sensor among several stopped answering its MATCH ROM for
    // kGoneSteps reading steps, and answers again.
    void sensorGone(const thermo::RomCode& sensor);
    void sensorBack(const thermo::RomCode& sensor);
    // A search of the shared bus found a sensor not listed before; it is in
    // the window state's list now.
    void sensorAdded(const thermo::RomCode& sensor);
    // The reads of a bus measured by SKIP ROM come back damaged every time,
    // as when a second sensor has been added: the bus is to be searched
    // again.
    void searchWanted();
    // A scratchpad was read but not shown; `reason` says which rule refused it, in words for a log.
    void readingRefused(const QString& reason);
    // No presence pulse at a reset: no reading this cycle.
    void sensorSilent();
    // The sensor's marker was gone: it lost power during a conversion.
    void sensorRestarted();
    // The sensor does not keep what is written to its scratchpad: readings
    // are judged without knowing of restarts (once per start of measuring).
    void markerNotKept();
    // A slow sensor: it is now read `ms` after CONVERT T.
    void conversionWaitGrown(std::uint32_t ms);
    // Blocks refused in the last hour, by reason ("damaged 12, sensor
    // restarted 3"); only when there were any.
    void refusalsCounted(const QString& counts);
    // The weather file was written (not emitted for an empty path).
    void weatherFileWritten(const QString& path);

  private:
    enum class End { None, NoPresence, Refused, Accepted };
    // What the job is to read: the sensors (one, addressed by SKIP ROM,
    // unless the bus is shared), and whether a search is due.
    struct Plan {
        std::vector<RomCode> sensors;
        bool shared = false;
        bool search = false;
    };
    // One sensor's part of a tick.
    struct SensorOutcome {
        RomCode rom = kNoRomCode;
        End end = End::None;
        Verdict verdict;
        bool restarted = false;
        bool markerNotKept = false;
        bool goneNow = false;
        bool backNow = false;
        bool gone = false;  // told gone, this step included
    };
    // What a tick's job found, for the tick's end to show.
    struct Outcome {
        // NoPresence: nobody answered a reset; else each sensor's own.
        End end = End::None;
        std::vector<SensorOutcome> sensors;
        std::optional<std::uint32_t> waitGrownMs;
        std::uint32_t extraWaitTicks = 0;
        bool searchWanted = false;
        // Phase 5 read the sensors (not when nobody answered a reset).
        bool readSensors = false;
        // Phase 1 wrote markers or searched a shared bus: it may have run
        // past its tick.
        bool realign = false;
        // Sensors a search found that the plan did not list.
        std::vector<RomCode> added;
        const SensorOutcome* of(const RomCode& rom) const {
            for (const SensorOutcome& s : sensors)
                if (s.rom == rom) return &s;
            return nullptr;
        }
    };
    // One sensor's history, on the job side: what judges its blocks.
    struct SensorTrack {
        ReadingAcceptance acceptance;
        PowerOnMarker marker;
        // The temperature of the last finished conversion read, and its step.
        std::optional<std::int16_t> lastFresh;
        std::uint32_t lastFreshStep = 0;
        // Reading steps in a row it did not answer its MATCH ROM.
        std::uint32_t unanswered = 0;
        bool gone = false;
    };

    static std::uint32_t waitMs(std::uint32_t extraTicks) {
        return kBaseWaitMs + extraTicks * 200u;
    }
    void runTick();
    void finishTick(const Outcome& outcome);
    // The job side: runs on the worker.
    Outcome busPhase(std::uint8_t phase, std::uint32_t ticks, bool forget, const Plan& plan);
    SensorTrack& trackOf(const RomCode& rom) { return tracks_[rom]; }
    void phaseOne(Outcome& outcome, const Plan& plan);
    void search(Outcome& outcome, const Plan& plan);
    void readingStep(Outcome& outcome, std::uint32_t ticks, const Plan& plan);
    // The verdict on one sensor's blocks, re-reads included; none when a
    // reset found no presence. `unanswered`: its first block was nine bytes
    // 0xFF.
    std::optional<Verdict> judgeStep(SensorTrack& track, const SensorAddress& address,
                                     SensorOutcome& outcome, bool started, ConversionStatus status,
                                     std::uint32_t ticks, bool& unanswered);
    // The tick's end, on this object's thread.
    void finishShared(const Outcome& outcome);
    ShownReading shownOf(const RomCode& rom, std::int16_t registerSixteenths);
    void showReading(const Verdict& verdict, const RomCode& rom);
    void refuse(const Verdict& verdict);
    void countRefusal(Refusal refusal);
    void noPresence();
    void endWithoutReading();
    void otherMissed(const RomCode& rom, const QString& reason);
    bool writeMayBeTried() const;
    void writeFailed(const IoError& error);
    void reportWriteFailure(const IoError& error);
    void showWriteError(const IoError& error);

    WindowState& window_;
    ThermometerState& state_;
    OneWireLink& link_;
    WeatherFile& weatherFile_;
    MessageBoxes& boxes_;
    LocalWallClock localClock_;
    WallClock& readingClock_;
    BusWorker inlineBus_{BusWorker::Mode::Inline};
    BusWorker* bus_ = &inlineBus_;

    // This object's thread.
    std::uint8_t cyclePhase_ = 0;
    std::int32_t tickCount_ = 0;
    std::uint32_t waitedTicks_ = 0;  // phase 3 repeated in this cycle
    std::uint32_t shownExtraWaitTicks_ = 0;
    std::array<int, kRefusalKinds> refusals_{};
    std::uint32_t countSince_ = 0;
    std::uint32_t ticks_ = 0;  // every tick since construction, for the acceptance's 10 s
    bool boxPending_ = false;
    // The tick of the failed write the file is waiting to be tried again after.
    std::optional<std::uint32_t> failedWriteAt_;
    bool jobRunning_ = false;
    bool busTakenSinceConvert_ = false;
    bool tickHeld_ = false;
    // Changes whenever measuring is switched: a job's outcome from before
    // is dropped.
    std::uint32_t generation_ = 0;
    // Measuring was switched on since the last job: it forgets first.
    bool forgetPending_ = false;

    // The tick of the last search of a shared bus.
    std::uint32_t searchedAt_ = 0;
    // The reading clock's time for this tick's end, read once.
    std::optional<CivilTime> now_;

    // The job side (the worker's thread while a job runs).
    std::map<RomCode, SensorTrack> tracks_;
    std::uint32_t extraWaitTicks_ = 0;  // phase 3 repeated this often
    std::uint32_t steps_ = 0;           // reading steps
    // Damaged steps in a row on a bus measured by SKIP ROM.
    std::uint32_t damagedSteps_ = 0;
    // The devices of other families the last complete search of this bus
    // found: with the sensors that answer, what the next look expects.
    std::vector<RomCode> searchedOthers_;
    // SKIP ROM and CONVERT T of this cycle echoed back as sent.
    bool conversionStarted_ = false;
};

}  // namespace thermo
