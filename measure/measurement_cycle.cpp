#include "measure/measurement_cycle.h"

#include "link/ds18b20.h"
#include "measure/temperature_reading.h"

namespace thermo {

MeasurementCycle::MeasurementCycle(WindowState& window, ThermometerState& state, OneWireLink& link,
                                   WeatherFile& weatherFile, MessageBoxes& boxes, QObject* parent)
    : QObject(parent),
      window_(window),
      state_(state),
      link_(link),
      weatherFile_(weatherFile),
      boxes_(boxes) {
    // Readings from before a pause say nothing about the time since.
    connect(&window_, &WindowState::timer1Switched, this, [this](bool enabled) {
        if (enabled) acceptance_.forget();
    });
}

void MeasurementCycle::Timer1Timer() {
    ++ticks_;
    ++state_.CyclePhase;  // 8 bits: wraps 255 -> 0
    state_.TickCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(state_.TickCount) + 1u);

    switch (state_.CyclePhase) {
        case 1:
            if (!link_.BusReset()) noPresence();
            break;
        case 2: {
            // Both go out whatever the first echo said: a damaged echo does
            // not mean the sensor missed the command, and a conversion is
            // counted as started only when both echoes came back clean.
            const bool skipped = link_.TouchByte(rom_command::kSkipRom) == rom_command::kSkipRom;
            const bool converting =
                link_.TouchByte(function_command::kConvertT) == function_command::kConvertT;
            conversionStarted_ = skipped && converting;
            break;
        }
        case 4:
            // The reset of this tick prepares the read of the next one.
            if (!state_.PresenceFlag || !link_.BusReset()) noPresence();
            break;
        case 5:
            readingStep();
            break;
        default:
            break;
    }
}

void MeasurementCycle::readingStep() {
    link_.TouchByte(rom_command::kSkipRom);
    link_.TouchByte(function_command::kReadScratchpad);
    Scratchpad pad{};
    link_.readBytes(pad);

    const Verdict verdict =
        conversionStarted_ ? acceptance_.judge(pad, ticks_) : acceptance_.unconverted(pad, ticks_);
    conversionStarted_ = false;
    if (verdict.kind != Verdict::Kind::Accepted) {
        endWithoutReading();
        emit readingRefused(verdict.reason);
        return;
    }
    const Reading reading = decodeTemperature(pad[0], pad[1]);

    // Signed 32-bit, as the counter is; wrapping arithmetic keeps any
    // interval text free of overflow.
    const auto due = static_cast<std::int32_t>(static_cast<std::uint32_t>(window_.intervalValue()) *
                                               static_cast<std::uint32_t>(kTicksPerMinute));
    if (state_.TickCount >= due && writeMayBeTried()) {
        if (const Result<void, IoError> written =
                weatherFile_.WriteWeatherFile(reading.negative, reading.tenths);
            !written.ok()) {
            writeFailed(written.error());
            return;
        }
        failedWriteAt_.reset();
        state_.TickCount = 0;
        if (!window_.outputPath().isEmpty()) emit weatherFileWritten(window_.outputPath());
    }

    const QString d = displayText(reading);
    for (int i = 0; i < 5; ++i) window_.setCell(i, d.mid(i, 1));
    window_.setApplicationTitle(d + QStringLiteral("°"));
    state_.CyclePhase = 0;
    emit readingAccepted(verdict.rawSixteenths);
}

void MeasurementCycle::noPresence() {
    acceptance_.noReading();
    endWithoutReading();
    emit sensorSilent();
}

void MeasurementCycle::endWithoutReading() {
    window_.ShowNoReading();
    state_.CyclePhase = 0;
}

bool MeasurementCycle::writeMayBeTried() const {
    if (!failedWriteAt_) return true;
    return ticks_ - *failedWriteAt_ >= kWriteRetryTicks || weatherFile_.placeChangedSinceFailure();
}

void MeasurementCycle::writeFailed(const IoError& error) {
    // The reading that could not be written is not shown; the next cycle
    // starts at the next tick, and its readings are shown while the file
    // waits for its next attempt.
    state_.CyclePhase = 0;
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
    boxes_.showError(window_.applicationTitle(), error.boxText(),
                     QString::fromStdString(error.cause.describe()));
    if (self) self->boxPending_ = false;
}

}  // namespace thermo
