#include "station/sensor_choice.h"

#include <filesystem>

#include "settings/sensor_settings.h"

namespace thermo {

SensorChoice::SensorChoice(WindowState& window, EventLog& log, MessageBoxes& boxes,
                           SettingsFile settings, QObject* parent)
    : QObject(parent), window_(window), log_(log), boxes_(boxes), settings_(std::move(settings)) {
    connect(&window_, &WindowState::changed, this, &SensorChoice::windowChanged);
}

void SensorChoice::load() {
    if (!settings_.path.empty()) {
        const SensorTableRead read = readSensorTable(settings_.path);
        for (const std::string& problem : read.problems)
            log_.warning(QString::fromStdString(problem));
        written_ = read.table;
    }
    loaded_ = true;
    window_.setSensorTable(written_);
    followChoice();
}

void SensorChoice::windowChanged() {
    if (!loaded_) return;
    const SensorTable table = window_.sensorTable();
    if (table != written_ && !settings_.path.empty()) {
        const SensorTable before = written_;
        written_ = table;
        if (const Result<void, SensorWriteError> saved =
                writeSensorChanges(settings_.path, before, table, settings_.createDirectory);
            !saved.ok()) {
            std::error_code ec;
            const std::filesystem::path full = std::filesystem::absolute(settings_.path, ec);
            const QString text =
                QStringLiteral("Unable to write to %1.")
                    .arg(QString::fromStdString(ec ? settings_.path : full.string()));
            const QString reason = QString::fromStdString(saved.error().reason.describe());
            // Nobody asked for the program's own note of the choice: a box
            // for it would come out of the blue.
            if (pinning_)
                log_.warning(text + QLatin1Char(' ') + reason);
            else
                boxes_.showError(window_.applicationTitle(), text, reason);
        }
    }
    written_ = table;
    followChoice();
}

void SensorChoice::followChoice() {
    const StationStatus status = window_.status();
    if (status.verdict != RomVerdict::CrcOk || status.sensors.size() < 2) return;
    std::vector<RomCode> found;
    bool identifiedFound = false;
    for (const FoundSensor& sensor : status.sensors) {
        found.push_back(sensor.rom);
        identifiedFound = identifiedFound || sensor.rom == status.rom;
    }
    // Until the identification has settled on one of them, it is its own.
    if (!identifiedFound) return;
    SensorTable table = window_.sensorTable();
    if (table.chosen.trimmed().isEmpty() && !settings_.path.empty()) {
        // The first found feeds the weather file until the user picks
        // another; written down, so that a sensor wired in later, whose
        // ROM code may come first, never takes its place on the air, not
        // even at the next start.
        table.chosen = romDigitsText(status.rom);
        log_.info(
            QStringLiteral("%1 keeps the window and the weather file when more sensors are "
                           "wired in: Sensor=%2 written to the settings (Setup picks another)")
                .arg(table.nameOf(status.rom), table.chosen));
        pinning_ = true;
        window_.setSensorTable(table);  // written, and followed, from windowChanged
        pinning_ = false;
        return;
    }
    const RomCode chosen = table.choose(found, status.rom);
    if (chosen != status.rom) window_.setIdentification(chosen, RomVerdict::CrcOk);
}

}  // namespace thermo
