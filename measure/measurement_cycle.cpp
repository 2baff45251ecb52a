#include "measure/measurement_cycle.h"

#include <QStringList>
#include <array>
#include <utility>

#include "link/ds18b20.h"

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
        case 5:
            break;
        case 2:
            waitedTicks_ = 0;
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
    jobRunning_ = true;
    bus_->post<Outcome>(
        this, [this, phase, ticks, forget] { return busPhase(phase, ticks, forget); },
        [this, generation](Outcome outcome) {
            jobRunning_ = false;
            if (generation == generation_) finishTick(outcome);
            if (std::exchange(tickHeld_, false)) runTick();
        });
}

MeasurementCycle::Outcome MeasurementCycle::busPhase(std::uint8_t phase, std::uint32_t ticks,
                                                     bool forget) {
    if (forget) {
        acceptance_.forget();
        marker_.forget();
        extraWaitTicks_ = 0;
        lastFresh_.reset();
    }
    Outcome outcome;
    switch (phase) {
        case 1:
            phaseOne(outcome);
            break;
        case 2: {
            // Both go out whatever the first echo said: a damaged echo does
            // not mean the sensor missed the command, and a conversion is
            // counted as started only when both echoes came back clean.
            std::array<std::uint8_t, 2> sent{rom_command::kSkipRom, function_command::kConvertT};
            std::array<std::uint8_t, 2> echoes = sent;
            link_.touchBytes(echoes);
            conversionStarted_ = echoes == sent;
            break;
        }
        case 4:
            // No reset here: it would end the conversion's transaction, and
            // the read slots that say whether it is done with it.
            if (!link_.PresenceFlag()) outcome.end = Outcome::End::NoPresence;
            break;
        case 5:
            readingStep(outcome, ticks);
            break;
        default:
            break;
    }
    if (outcome.end == Outcome::End::NoPresence) {
        acceptance_.noReading();
        conversionStarted_ = false;
    } else if (outcome.end == Outcome::End::Refused &&
               outcome.verdict.kind == Verdict::Kind::Refused) {
        acceptance_.noReading();
    }
    outcome.extraWaitTicks = extraWaitTicks_;
    return outcome;
}

void MeasurementCycle::phaseOne(Outcome& outcome) {
    if (!link_.BusReset()) {
        outcome.end = Outcome::End::NoPresence;
        return;
    }
    if (marker_.state() != PowerOnMarker::State::Needed) return;
    bool notKeptNow = false;
    if (!marker_.setUp(link_, notKeptNow)) outcome.end = Outcome::End::NoPresence;
    outcome.markerNotKept = notKeptNow;
}

void MeasurementCycle::finishTick(const Outcome& outcome) {
    shownExtraWaitTicks_ = outcome.extraWaitTicks;
    if (outcome.waitGrownMs) emit conversionWaitGrown(*outcome.waitGrownMs);
    if (outcome.restarted) emit sensorRestarted();
    switch (outcome.end) {
        case Outcome::End::NoPresence:
            noPresence();
            break;
        case Outcome::End::Refused:
            refuse(outcome.verdict);
            break;
        case Outcome::End::Accepted:
            showReading(outcome.verdict);
            break;
        case Outcome::End::None:
            break;
    }
    if (outcome.markerNotKept) emit markerNotKept();
}

std::optional<Verdict> MeasurementCycle::judgeStep(Outcome& outcome, bool started,
                                                   ConversionStatus status, std::uint32_t ticks) {
    ++steps_;
    std::optional<Scratchpad> pad = readScratchpad(link_);
    if (!pad) return std::nullopt;
    if (status == ConversionStatus::Converting) {
        const Verdict verdict = acceptance_.unfinished(*pad, waitMs(extraWaitTicks_));
        if (started && waitMs(extraWaitTicks_) < kMaxWaitMs) {
            ++extraWaitTicks_;
            outcome.waitGrownMs = waitMs(extraWaitTicks_);
        }
        return verdict;
    }
    const bool statusDone = started && status == ConversionStatus::Done;
    const auto originOf = [&](const Scratchpad& block) {
        BlockOrigin origin;
        // A temperature other than the one the last step read from a
        // finished conversion was converted since.
        origin.fresh = statusDone || (lastFresh_ && lastFreshStep_ + 1 == steps_ &&
                                      rawSixteenths(block) != *lastFresh_);
        origin.markerHeld = marker_.check(block);
        origin.settingsAsWritten = marker_.settingsAsWritten(block);
        origin.conversionSinceMarker = marker_.conversionSince(block, statusDone);
        return origin;
    };
    int rereads = 0;  // after damaged blocks
    std::array<Scratchpad, kRereads + 1> reads{*pad};
    Verdict verdict = acceptance_.judge(*pad, ticks, originOf(*pad));
    // A damaged block: the same conversion is still in the sensor.
    while (verdict.refusal == Refusal::Damaged && rereads < kRereads) {
        pad = readScratchpad(link_);
        if (!pad) return std::nullopt;
        reads[static_cast<std::size_t>(++rereads)] = *pad;
        verdict = acceptance_.judge(*pad, ticks, originOf(*pad));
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
        verdict = acceptance_.judge(*pad, ticks, origin);
    }
    // The marker gone: a restart when a second read says the same; else the
    // first block's CRC matched by chance.
    if (verdict.refusal == Refusal::Restarted) {
        const std::optional<Scratchpad> again = readScratchpad(link_);
        if (!again) return std::nullopt;
        if (*again != *pad) {
            acceptance_.damageSeen(ticks);
            pad = again;
            verdict = acceptance_.judge(*pad, ticks, originOf(*pad));
            if (verdict.refusal == Refusal::Restarted) verdict = acceptance_.damagedPair(*pad);
        }
    }
    // Held back: one more read of the same conversion confirms it (a
    // damaged one is read again).
    if (verdict.kind == Verdict::Kind::HeldBack) {
        for (int attempt = 0; attempt < kConfirmReads; ++attempt) {
            const std::optional<Scratchpad> again = readScratchpad(link_);
            if (!again) return std::nullopt;
            const Verdict confirmed = acceptance_.confirm(*pad, *again, ticks);
            if (confirmed.refusal == Refusal::Damaged) continue;
            if (confirmed.refusal != Refusal::Wiring) verdict = confirmed;
            break;
        }
    }
    const BlockOrigin origin = originOf(*pad);
    if (!scratchpadFault(*pad) && origin.markerHeld != false) {
        if (origin.fresh && !votedPad) {
            lastFresh_ = rawSixteenths(*pad);
            lastFreshStep_ = steps_;
        }
        marker_.seen(*pad, statusDone);
    }
    if (verdict.refusal == Refusal::Restarted) {
        marker_.lost();
        outcome.restarted = true;
    }
    return verdict;
}

void MeasurementCycle::readingStep(Outcome& outcome, std::uint32_t ticks) {
    const bool started = conversionStarted_;
    conversionStarted_ = false;
    // Read slots straight after the conversion's own transaction.
    const ConversionStatus status = conversionStatus(link_);
    const std::optional<Verdict> judged = judgeStep(outcome, started, status, ticks);
    if (!judged) {
        outcome.end = Outcome::End::NoPresence;
        return;
    }
    outcome.verdict = *judged;
    outcome.end =
        judged->kind == Verdict::Kind::Accepted ? Outcome::End::Accepted : Outcome::End::Refused;
}

void MeasurementCycle::showReading(const Verdict& verdict) {
    const auto bits = static_cast<std::uint16_t>(verdict.rawSixteenths);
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

    const ShownReading shown{verdict.rawSixteenths, readingClock_.now(), window_.status().rom,
                             state_.CurrentPort};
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
    emit sensorReadingMissed(sensor);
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
