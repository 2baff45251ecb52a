#include "measure/measurement_cycle.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "link/ds18b20.h"
#include "link/rom_search.h"

namespace thermo {

MeasurementCycle::MeasurementCycle(WindowState& window, ThermometerState& state, OneWireLink& link,
                                   WeatherFile& weatherFile, MessageBoxes& boxes,
                                   WallClock* readingClock, QObject* parent)
    : QObject(parent),
      window_(window),
      state_(state),
      link_(link),
      weatherFile_(weatherFile),
      boxes_(boxes),
      readingClock_(readingClock ? *readingClock : localClock_) {
    connect(&window_, &WindowState::timer1Switched, this, [this](bool enabled) {
        ++generation_;
        if (!enabled) {
            tickHeld_ = false;
            return;
        }
        // A fresh cycle: the timer's other listeners find the phase reset.
        cyclePhase_ = 0;
        waitedTicks_ = 0;
        shownExtraWaitTicks_ = 0;
        // Readings from before a pause say nothing about the time since, and
        // the sensor may be another one, or have been without power. A job
        // may still run: the next one forgets, before it judges.
        forgetPending_ = true;
    });
    connect(&window_, &WindowState::measuringResumed, this, [this] { tickCount_ = 0; });
}

void MeasurementCycle::Timer1Timer() {
    // As a long tick delays the next one: at most one waits for it.
    if (jobRunning_) {
        tickHeld_ = true;
        return;
    }
    runTick();
}

void MeasurementCycle::runTick() {
    ++ticks_;
    ++cyclePhase_;  // 8 bits: wraps 255 -> 0
    tickCount_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(tickCount_) + 1u);
    if (ticks_ - countSince_ >= kCountTicks) {
        countSince_ = ticks_;
        QStringList counts;
        for (std::size_t i = 0; i < refusals_.size(); ++i)
            if (refusals_[i] > 0)
                counts << QStringLiteral("%1 %2")
                              .arg(QString::fromUtf8(refusalName(static_cast<Refusal>(i))))
                              .arg(refusals_[i]);
        refusals_ = {};
        if (!counts.isEmpty()) emit refusalsCounted(counts.join(QStringLiteral(", ")));
    }

    switch (cyclePhase_) {
        case 1:
        case 4:
            break;
        case 5:
            // Another job's resets came between CONVERT T and here: the
            // done-slots would read "done" whatever the sensors do, so this
            // conversion is given up and the cycle starts again.
            if (std::exchange(busTakenSinceConvert_, false)) {
                cyclePhase_ = 0;
                return;
            }
            break;
        case 2:
            waitedTicks_ = 0;
            busTakenSinceConvert_ = false;
            break;
        case 3:
            // A slow sensor: this phase once more.
            if (waitedTicks_ < shownExtraWaitTicks_) {
                ++waitedTicks_;
                cyclePhase_ = 2;
            }
            return;
        default:
            return;
    }

    const std::uint8_t phase = cyclePhase_;
    const std::uint32_t ticks = ticks_;
    const bool forget = std::exchange(forgetPending_, false);
    const std::uint32_t generation = generation_;
    const StationStatus& status = window_.status();
    Plan plan;
    plan.shared = status.sharedBus || status.sensors.size() > 1;
    if (plan.shared) {
        for (const FoundSensor& found : status.sensors) plan.sensors.push_back(found.rom);
        if (phase == 1 && ticks_ - searchedAt_ >= kSearchTicks) {
            searchedAt_ = ticks_;
            plan.search = true;
        }
    } else {
        plan.sensors.push_back(status.rom);
    }
    jobRunning_ = true;
    bus_->post<Outcome>(
        this,
        [this, phase, ticks, forget, plan = std::move(plan)] {
            return busPhase(phase, ticks, forget, plan);
        },
        [this, generation](Outcome outcome) {
            jobRunning_ = false;
            if (generation == generation_) finishTick(outcome);
            // After a long phase 1 the held tick is dropped: CONVERT T goes
            // out at a tick of the timer's own, so the read is still the
            // full wait after it and no sensor is taken for a slow one.
            if (std::exchange(tickHeld_, false) && !outcome.realign) runTick();
        });
}

MeasurementCycle::Outcome MeasurementCycle::busPhase(std::uint8_t phase, std::uint32_t ticks,
                                                     bool forget, const Plan& plan) {
    if (forget) {
        tracks_.clear();
        extraWaitTicks_ = 0;
        damagedSteps_ = 0;
        searchedOthers_.clear();
    }
    // Sensors no longer on the bus take their history with them.
    std::erase_if(tracks_, [&plan](const auto& entry) {
        return std::find(plan.sensors.begin(), plan.sensors.end(), entry.first) ==
               plan.sensors.end();
    });
    Outcome outcome;
    switch (phase) {
        case 1:
            phaseOne(outcome, plan);
            break;
        case 2: {
            // Both go out whatever the first echo said: a damaged echo does
            // not mean the sensor missed the command, and a conversion is
            // counted as started only when both echoes came back clean.
            // SKIP ROM starts every sensor of a shared bus at once.
            std::array<std::uint8_t, 2> sent{rom_command::kSkipRom, function_command::kConvertT};
            std::array<std::uint8_t, 2> echoes = sent;
            link_.touchBytes(echoes);
            conversionStarted_ = echoes == sent;
            break;
        }
        case 4:
            // No reset here: it would end the conversion's transaction, and
            // the read slots that say whether it is done with it.
            if (!link_.PresenceFlag()) outcome.end = End::NoPresence;
            break;
        case 5:
            readingStep(outcome, ticks, plan);
            break;
        default:
            break;
    }
    if (outcome.end == End::NoPresence) {
        for (const RomCode& rom : plan.sensors) trackOf(rom).acceptance.noReading();
        conversionStarted_ = false;
    }
    for (const SensorOutcome& sensor : outcome.sensors)
        if (sensor.end == End::Refused && sensor.verdict.kind == Verdict::Kind::Refused)
            trackOf(sensor.rom).acceptance.noReading();
    outcome.extraWaitTicks = extraWaitTicks_;
    return outcome;
}

void MeasurementCycle::phaseOne(Outcome& outcome, const Plan& plan) {
    if (!link_.BusReset()) {
        outcome.end = End::NoPresence;
        return;
    }
    bool setUps = false;
    for (const RomCode& rom : plan.sensors) {
        SensorTrack& track = trackOf(rom);
        // One that did not answer its last read would not answer this
        // either: its marker waits for its return.
        if (track.marker.state() != PowerOnMarker::State::Needed || track.unanswered > 0) continue;
        setUps = true;
        bool notKeptNow = false;
        const SensorAddress address = plan.shared ? SensorAddress(rom) : std::nullopt;
        const bool present = track.marker.setUp(link_, notKeptNow, address);
        if (notKeptNow) {
            SensorOutcome sensor;
            sensor.rom = rom;
            sensor.markerNotKept = true;
            outcome.sensors.push_back(sensor);
        }
        if (!present) {
            outcome.end = End::NoPresence;
            return;
        }
    }
    if (plan.search) {
        search(outcome, plan);
        setUps = true;
    }
    // CONVERT T follows a reset.
    if (setUps && !link_.BusReset()) outcome.end = End::NoPresence;
    outcome.realign = setUps && plan.shared;
}

void MeasurementCycle::search(Outcome& outcome, const Plan& plan) {
    // A bus that holds just what it held is told so at a round trip a
    // device, where a search takes one a bit: over a slow link, seconds
    // every few minutes without a reading.
    std::vector<RomCode> expected = searchedOthers_;
    for (const RomCode& rom : plan.sensors)
        if (!trackOf(rom).gone) expected.push_back(rom);
    if (BusHoldsExactly(link_, expected)) return;
    // A damaged search still found what it lists: each code passed its CRC.
    // Sensors it missed are found by the next one.
    const RomSearchResult found = SearchRom(link_);
    if (found.outcome == RomSearchResult::Outcome::Complete) searchedOthers_ = found.others;
    for (const RomCode& rom : found.sensors)
        if (std::find(plan.sensors.begin(), plan.sensors.end(), rom) == plan.sensors.end())
            outcome.added.push_back(rom);
}

void MeasurementCycle::finishTick(const Outcome& outcome) {
    shownExtraWaitTicks_ = outcome.extraWaitTicks;
    now_.reset();
    const RomCode chosen = window_.status().rom;
    const SensorOutcome* mine = outcome.of(chosen);
    if (outcome.waitGrownMs) emit conversionWaitGrown(*outcome.waitGrownMs);
    if (mine && mine->restarted) emit sensorRestarted();
    if (!outcome.added.empty()) {
        std::vector<RomCode> listed;
        for (const FoundSensor& found : window_.status().sensors) listed.push_back(found.rom);
        listed.insert(listed.end(), outcome.added.begin(), outcome.added.end());
        std::sort(listed.begin(), listed.end(), romOrderLess);
        listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
        window_.setSensors(listed, true);
        for (const RomCode& rom : outcome.added) emit sensorAdded(rom);
    }
    if (outcome.end == End::NoPresence) {
        noPresence();
        for (const FoundSensor& found : window_.status().sensors)
            if (found.rom != chosen)
                otherMissed(found.rom, QStringLiteral("no sensor answered the reset"));
    } else {
        finishShared(outcome);
    }
    if (mine && mine->markerNotKept) emit markerNotKept();
    if (outcome.searchWanted) emit searchWanted();
}

void MeasurementCycle::finishShared(const Outcome& outcome) {
    const RomCode chosen = window_.status().rom;
    bool chosenRead = false;
    for (const SensorOutcome& sensor : outcome.sensors) {
        if (sensor.end == End::None) continue;
        if (sensor.rom == chosen) {
            chosenRead = true;
            if (sensor.end == End::Accepted)
                showReading(sensor.verdict, sensor.rom);
            else
                refuse(sensor.verdict);
        } else if (sensor.end == End::Accepted) {
            const ShownReading shown = shownOf(sensor.rom, sensor.verdict.rawSixteenths);
            window_.showSensorReading(shown);
            emit sensorReadingAccepted(shown);
        } else {
            // Each sensor's refusals count: a weak supply or a bad joint
            // shows in the hour's counts whichever sensor it hits. One told
            // gone was taken off the wire, and its silence is no fault.
            if (!sensor.gone) countRefusal(sensor.verdict.refusal);
            otherMissed(sensor.rom, sensor.verdict.reason);
        }
        if (sensor.goneNow) emit sensorGone(sensor.rom);
        if (sensor.backNow) emit sensorBack(sensor.rom);
    }
    // The chosen sensor is not among those on the bus.
    if (outcome.readSensors && !chosenRead) endWithoutReading();
}

std::optional<Verdict> MeasurementCycle::judgeStep(SensorTrack& track, const SensorAddress& address,
                                                   SensorOutcome& outcome, bool started,
                                                   ConversionStatus status, std::uint32_t ticks,
                                                   bool& unanswered) {
    ReadingAcceptance& acceptance = track.acceptance;
    PowerOnMarker& marker = track.marker;
    std::optional<Scratchpad> pad = readScratchpad(link_, address);
    if (!pad) return std::nullopt;
    unanswered = scratchpadFault(*pad) == ScratchpadFault::AllOnes;
    if (status == ConversionStatus::Converting)
        return acceptance.unfinished(*pad, waitMs(extraWaitTicks_));
    const bool statusDone = started && status == ConversionStatus::Done;
    const auto originOf = [&](const Scratchpad& block) {
        BlockOrigin origin;
        // A temperature other than the one the last step read from a
        // finished conversion was converted since.
        origin.fresh = statusDone || (track.lastFresh && track.lastFreshStep + 1 == steps_ &&
                                      rawSixteenths(block) != *track.lastFresh);
        origin.markerHeld = marker.check(block);
        origin.settingsAsWritten = marker.settingsAsWritten(block);
        origin.conversionSinceMarker = marker.conversionSince(block, statusDone);
        return origin;
    };
    int rereads = 0;  // after damaged blocks
    std::array<Scratchpad, kRereads + 1> reads{*pad};
    Verdict verdict = acceptance.judge(*pad, ticks, originOf(*pad));
    // A damaged block: the same conversion is still in the sensor.
    while (verdict.refusal == Refusal::Damaged && rereads < kRereads) {
        pad = readScratchpad(link_, address);
        if (!pad) return std::nullopt;
        reads[static_cast<std::size_t>(++rereads)] = *pad;
        verdict = acceptance.judge(*pad, ticks, originOf(*pad));
    }
    // Three damaged reads of one block: damage seldom hits the same slot
    // twice, so the majority of each bit is the block; the rules judge it as
    // any other (its CRC included).
    bool votedPad = false;
    if (verdict.refusal == Refusal::Damaged) {
        votedPad = true;
        Scratchpad voted{};
        for (std::size_t i = 0; i < voted.size(); ++i)
            voted[i] = static_cast<std::uint8_t>((reads[0][i] & reads[1][i]) |
                                                 (reads[0][i] & reads[2][i]) |
                                                 (reads[1][i] & reads[2][i]));
        pad = voted;
        BlockOrigin origin = originOf(*pad);
        origin.voted = true;
        verdict = acceptance.judge(*pad, ticks, origin);
    }
    // The marker gone: a restart when a second read says the same; else the
    // first block's CRC matched by chance.
    if (verdict.refusal == Refusal::Restarted) {
        const std::optional<Scratchpad> again = readScratchpad(link_, address);
        if (!again) return std::nullopt;
        if (*again != *pad) {
            acceptance.damageSeen(ticks);
            pad = again;
            verdict = acceptance.judge(*pad, ticks, originOf(*pad));
            if (verdict.refusal == Refusal::Restarted) verdict = acceptance.damagedPair(*pad);
        }
    }
    // Held back: one more read of the same conversion confirms it (a
    // damaged one is read again).
    if (verdict.kind == Verdict::Kind::HeldBack) {
        for (int attempt = 0; attempt < kConfirmReads; ++attempt) {
            const std::optional<Scratchpad> again = readScratchpad(link_, address);
            if (!again) return std::nullopt;
            const Verdict confirmed = acceptance.confirm(*pad, *again, ticks);
            if (confirmed.refusal == Refusal::Damaged) continue;
            if (confirmed.refusal != Refusal::Wiring) verdict = confirmed;
            break;
        }
    }
    const BlockOrigin origin = originOf(*pad);
    if (!scratchpadFault(*pad) && origin.markerHeld != false) {
        if (origin.fresh && !votedPad) {
            track.lastFresh = rawSixteenths(*pad);
            track.lastFreshStep = steps_;
        }
        marker.seen(*pad, statusDone);
    }
    if (verdict.refusal == Refusal::Restarted) {
        marker.lost();
        outcome.restarted = true;
    }
    return verdict;
}

void MeasurementCycle::readingStep(Outcome& outcome, std::uint32_t ticks, const Plan& plan) {
    const bool started = conversionStarted_;
    conversionStarted_ = false;
    ++steps_;
    outcome.readSensors = true;
    // Read slots straight after the conversion's own transaction; on a
    // shared bus they read 0 while any sensor still converts.
    const ConversionStatus status = conversionStatus(link_);
    for (const RomCode& rom : plan.sensors) {
        SensorTrack& track = trackOf(rom);
        SensorOutcome sensor;
        sensor.rom = rom;
        bool unanswered = false;
        const SensorAddress address = plan.shared ? SensorAddress(rom) : std::nullopt;
        const std::optional<Verdict> judged =
            judgeStep(track, address, sensor, started, status, ticks, unanswered);
        if (!judged) {
            // Nobody answered the reset: no sensor can be read this cycle.
            outcome.sensors.clear();
            outcome.end = End::NoPresence;
            return;
        }
        sensor.verdict = *judged;
        sensor.end = judged->kind == Verdict::Kind::Accepted ? End::Accepted : End::Refused;
        if (plan.shared) {
            if (unanswered) {
                if (++track.unanswered == kGoneSteps) {
                    track.gone = true;
                    sensor.goneNow = true;
                }
            } else {
                track.unanswered = 0;
                sensor.backNow = std::exchange(track.gone, false);
            }
            sensor.gone = track.gone;
        } else if (judged->refusal == Refusal::Damaged) {
            // Two sensors answering SKIP ROM at once, or a noisy line: the
            // search tells which.
            ++damagedSteps_;
            outcome.searchWanted = damagedSteps_ == kDamagedSteps ||
                                   (damagedSteps_ > kDamagedSteps &&
                                    (damagedSteps_ - kDamagedSteps) % (kDamagedSteps * 6) == 0);
        } else {
            damagedSteps_ = 0;
        }
        outcome.sensors.push_back(sensor);
    }
    if (status == ConversionStatus::Converting && started && waitMs(extraWaitTicks_) < kMaxWaitMs) {
        ++extraWaitTicks_;
        outcome.waitGrownMs = waitMs(extraWaitTicks_);
    }
}

ShownReading MeasurementCycle::shownOf(const RomCode& rom, std::int16_t registerSixteenths) {
    // The offset moves what is shown, never what was judged; a sum beyond
    // what the register could hold stays at its edge.
    const std::int16_t offset = window_.sensorTable().offsetOf(rom);
    const int sum = std::clamp(int{registerSixteenths} + int{offset},
                               int{std::numeric_limits<std::int16_t>::min()},
                               int{std::numeric_limits<std::int16_t>::max()});
    if (!now_) now_ = readingClock_.now();
    ShownReading shown{static_cast<std::int16_t>(sum), *now_, rom, state_.CurrentPort};
    shown.offsetSixteenths = offset;
    return shown;
}

void MeasurementCycle::showReading(const Verdict& verdict, const RomCode& rom) {
    // The file carries what the window shows: the offset included.
    const std::int16_t offset = window_.sensorTable().offsetOf(rom);
    const int sum = std::clamp(int{verdict.rawSixteenths} + int{offset},
                               int{std::numeric_limits<std::int16_t>::min()},
                               int{std::numeric_limits<std::int16_t>::max()});
    const auto bits = static_cast<std::uint16_t>(sum);
    const Reading reading = decodeTemperature(static_cast<std::uint8_t>(bits & 0xFF),
                                              static_cast<std::uint8_t>(bits >> 8));

    // Signed 32-bit, as the counter is; wrapping arithmetic keeps any
    // interval text free of overflow.
    const auto due = static_cast<std::int32_t>(static_cast<std::uint32_t>(window_.intervalValue()) *
                                               static_cast<std::uint32_t>(kTicksPerMinute));
    if (tickCount_ >= due && writeMayBeTried()) {
        if (const Result<void, IoError> written =
                weatherFile_.WriteWeatherFile(reading.negative, reading.tenths);
            !written.ok()) {
            writeFailed(written.error());
            return;
        }
        failedWriteAt_.reset();
        tickCount_ = 0;
        if (!window_.outputPath().isEmpty()) emit weatherFileWritten(window_.outputPath());
    }

    const ShownReading shown = shownOf(rom, verdict.rawSixteenths);
    window_.ShowReading(shown);
    window_.showSensorReading(shown);
    cyclePhase_ = 0;
    emit readingAccepted(shown);
    emit sensorReadingAccepted(shown);
}

void MeasurementCycle::refuse(const Verdict& verdict) {
    countRefusal(verdict.refusal);
    endWithoutReading();
    emit readingRefused(verdict.reason);
}

void MeasurementCycle::countRefusal(Refusal refusal) {
    ++refusals_[static_cast<std::size_t>(refusal)];
}

void MeasurementCycle::noPresence() {
    endWithoutReading();
    emit sensorSilent();
}

void MeasurementCycle::endWithoutReading() {
    window_.ShowNoReading();
    const RomCode sensor = window_.status().rom;
    window_.showSensorNoReading(sensor);
    cyclePhase_ = 0;
    emit sensorReadingMissed(sensor, QString());
}

void MeasurementCycle::otherMissed(const RomCode& rom, const QString& reason) {
    window_.showSensorNoReading(rom);
    cyclePhase_ = 0;
    emit sensorReadingMissed(rom, reason);
}

bool MeasurementCycle::writeMayBeTried() const {
    if (!failedWriteAt_) return true;
    return ticks_ - *failedWriteAt_ >= kWriteRetryTicks || weatherFile_.placeChangedSinceFailure();
}

void MeasurementCycle::writeFailed(const IoError& error) {
    // The reading that could not be written is not shown; the next cycle
    // starts at the next tick, and its readings are shown while the file
    // waits for its next attempt.
    cyclePhase_ = 0;
    // An early try, made because the place changed, keeps the rhythm and
    // opens no box: a busy folder must not bring one every few seconds.
    const bool early = failedWriteAt_ && ticks_ - *failedWriteAt_ < kWriteRetryTicks;
    if (early) {
        emit weatherFileFailed(error);
        return;
    }
    failedWriteAt_ = ticks_;
    reportWriteFailure(error);
}

void MeasurementCycle::reportWriteFailure(const IoError& error) {
    emit weatherFileFailed(error);
    // An unattended station must not pile up a box every 51 s.
    if (boxPending_) return;
    boxPending_ = true;
    QMetaObject::invokeMethod(
        this, [this, error] { showWriteError(error); }, Qt::QueuedConnection);
}

void MeasurementCycle::showWriteError(const IoError& error) {
    // The box runs a nested event loop: ticks go on, and the program may even
    // tear this object down before the user closes it.
    QPointer<MeasurementCycle> self(this);
    boxes_.showError(window_.taggedTitle(window_.applicationTitle()), error.boxText(),
                     weatherFileDetail(window_.outputPath(), error.cause));
    if (self) self->boxPending_ = false;
}

}  // namespace thermo
