/*
 * Turns the settings file's sensor lines into a table of names and offsets, and writes the
 * difference between two such tables back. Reading takes a line through the key, CRC, offset and
 * name checks in turn; a line that fails one becomes a problem text instead of an entry. Writing
 * builds its values with sensorValueText, in the form the reader takes apart at the last comma. It
 * does not run sensorNameProblem itself, so names must have passed that check before. No state is
 * kept here between calls.
 */
#include "settings/sensor_settings.h"

#include <fcntl.h>

#include <cstdlib>

#include "link/crc8.h"
#include "settings/degree_text.h"
#include "settings/ini_file.h"
#include "settings/settings_file.h"
#include "state/safe_path.h"

namespace thermo {

namespace {

// A sixteenth of a degree is 625 of the parser's ten-thousandths.
constexpr std::int64_t kUnitsPerDegree = kDegreeUnits;
constexpr std::int64_t kUnitsPerSixteenth = kDegreeUnits / 16;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make one byte, the high half first: "28" gives 2 * 16 + 8 = 40 for the first byte.
// Another length, or one character that is no hexadecimal digit, rejects the whole key.
std::optional<RomCode> parseRomKey(std::string_view text) {
    if (text.size() != 16) return std::nullopt;
    RomCode rom{};
    for (std::size_t i = 0; i < rom.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        rom[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return rom;
}

std::string lineText(const std::string& key, const std::string& value) {
    return "[Sensors] " + key + "=" + value;
}

}  // namespace

std::optional<ParsedOffset> parseSensorOffset(std::string_view text) {
    // No comma as the decimal mark: commas part the name from the offset.
    const std::optional<std::int64_t> parsed = parseDegreeUnits(text, {2, false});
    if (!parsed) return std::nullopt;
    const std::int64_t units = *parsed < 0 ? -*parsed : *parsed;
    // Checked before rounding, so 10.0001 is refused although its nearest sixteenth is exactly 10
    // degrees. The count below therefore stays within 160 either way and fits 16 bits.
    if (units > kMostOffsetDegrees * kUnitsPerDegree) return std::nullopt;
    // The nearest sixteenth, halves away from zero, the sign put back after.
    const std::int64_t sixteenths = (units + kUnitsPerSixteenth / 2) / kUnitsPerSixteenth;
    ParsedOffset offset;
    offset.sixteenths = static_cast<std::int16_t>(*parsed < 0 ? -sixteenths : sixteenths);
    // For "0.1" the units are 1000 and (1000 + 312) / 625 gives 2; 2 * 625 = 1250 is not 1000, so
    // the offset is +0.125 and marked as rounded.
    offset.rounded = sixteenths * kUnitsPerSixteenth != units;
    return offset;
}

std::string sensorOffsetText(std::int16_t sixteenths) {
    if (sixteenths == 0) return {};
    return degreeUnitsText(std::int64_t{sixteenths} * kUnitsPerSixteenth, /*plusSign=*/true);
}

std::optional<SensorNameProblem> sensorNameProblem(const QString& name) {
    // size() counts UTF-16 units, so a character outside the basic plane takes two of the 64.
    if (name.size() > kMostNameLength) return SensorNameProblem::TooLong;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return SensorNameProblem::ControlCharacter;
        if (c == u'=') return SensorNameProblem::EqualsSign;
    }
    // Tested last, so a name ending in a tab is reported for its control character.
    if (name != name.trimmed()) return SensorNameProblem::OuterBlank;
    return std::nullopt;
}

std::string sensorNameProblemText(SensorNameProblem problem) {
    switch (problem) {
        case SensorNameProblem::TooLong:
            return "is longer than " + std::to_string(kMostNameLength) + " characters";
        case SensorNameProblem::ControlCharacter:
            return "has a control character";
        case SensorNameProblem::EqualsSign:
            return "has an \"=\"";
        case SensorNameProblem::OuterBlank:
            return "begins or ends with a blank";
    }
    return {};
}

std::string sensorValueText(const SensorSetting& setting) {
    const std::string name = setting.name.toStdString();
    // "Attic, north" without an offset becomes "Attic, north,0", which reads back with its name
    // whole. An empty name becomes ",0", because an empty value would read as no entry.
    std::string offset = sensorOffsetText(setting.offsetSixteenths);
    // A comma in the name would take what follows it for an offset.
    if (offset.empty() && (name.empty() || name.find(',') != std::string::npos)) offset = "0";
    if (offset.empty()) return name;
    return name + "," + offset;
}

SensorTableRead readSensorTable(const std::string& settingsPath) {
    SensorTableRead read;
    // The choice is not matched against the entries here; one that names no listed sensor is kept
    // as it stands.
    read.table.chosen =
        QString::fromStdString(ini::readString(settingsPath, kSettingsSection, kSensorKey, ""))
            .trimmed();
    for (const auto& [key, value] : ini::readKeys(settingsPath, kSensorsSection)) {
        const auto skip = [&, &key = key, &value = value](const std::string& why) {
            read.problems.push_back(lineText(key, value) + " " + why + ": skipped");
        };
        // An emptied line is how a name is taken back.
        if (value.empty()) continue;
        const std::optional<RomCode> rom = parseRomKey(key);
        if (!rom) {
            skip("is not a ROM code of 16 hexadecimal digits");
            continue;
        }
        // The sum runs over the whole code, its closing CRC byte included, and comes to zero when
        // that byte matches the ones before it.
        if (crc8(std::span<const std::uint8_t>(rom->data(), rom->size())) != 0) {
            skip("is no ROM code: its CRC does not check");
            continue;
        }
        SensorSetting setting;
        setting.rom = *rom;
        std::string name = value;
        // The last comma decides, so "Attic, north,0.5" keeps its first comma in the name, while
        // "Attic, north" alone is skipped because "north" is no offset.
        if (const std::size_t comma = value.rfind(','); comma != std::string::npos) {
            std::string offsetText = value.substr(comma + 1);
            while (!offsetText.empty() && (offsetText.front() == ' ' || offsetText.front() == '\t'))
                offsetText.erase(0, 1);
            const std::optional<ParsedOffset> offset = parseSensorOffset(offsetText);
            if (!offset) {
                skip("has an offset that is no number of degrees from -10 to +10 such as +0.25");
                continue;
            }
            setting.offsetSixteenths = offset->sixteenths;
            // Rounding is reported but does not drop the line. An offset of 0.01 rounds to zero,
            // for which sensorOffsetText gives no text, hence the explicit "0".
            if (offset->rounded)
                read.problems.push_back(
                    lineText(key, value) + ": the offset " + offsetText + " is taken as " +
                    (offset->sixteenths == 0 ? std::string("0")
                                             : sensorOffsetText(offset->sixteenths)) +
                    ", the nearest sixteenth of a degree");
            name.resize(comma);
        }
        // Trimming also drops a blank left before the comma, so OuterBlank cannot come up in the
        // check below.
        setting.name = QString::fromStdString(name).trimmed();
        if (const std::optional<SensorNameProblem> problem = sensorNameProblem(setting.name)) {
            skip("has a name that " + sensorNameProblemText(*problem));
            continue;
        }
        if (read.table.find(setting.rom)) {
            skip("names a sensor named already");
            continue;
        }
        read.table.entries.push_back(setting);
    }
    return read;
}

Result<void, SensorWriteError> writeSensorChanges(const std::string& settingsPath,
                                                  const SensorTable& before,
                                                  const SensorTable& after, bool createDirectory) {
    // Equal tables touch nothing on disk, not even the folders.
    if (after == before) return success();
    if (const std::size_t slash = settingsPath.rfind('/');
        createDirectory && slash != std::string::npos && slash > 0) {
        // Private to the user, as the desktop's configuration folders are; a
        // link another user put in a shared folder on the way is not followed.
        const Result<UniqueFd> made = openFolderSafely(AT_FDCWD, settingsPath.substr(0, slash),
                                                       WalkOptions{true, 0700}, settingsPath);
        if (!made.ok()) return SensorWriteError{kSensorKey, made.error()};
    }
    const auto write = [&](std::string_view section, const std::string& key,
                           const std::string& value) -> Result<void, SensorWriteError> {
        if (const Status written = ini::writeString(settingsPath, section, key, value);
            !written.ok())
            return SensorWriteError{std::string(key), written.error()};
        return success();
    };
    for (const SensorSetting& entry : after.entries) {
        const SensorSetting* was = before.find(entry.rom);
        if (was && *was == entry) continue;
        // A new entry with neither name nor offset has nothing to store, so no empty line is added
        // for it.
        if (!was && entry.name.isEmpty() && entry.offsetSixteenths == 0) continue;
        // An entry cleared of both is written as an empty value, which the reader passes over. Key
        // names compare without letter case, so a line typed in lower-case digits is changed in
        // place.
        const Result<void, SensorWriteError> done =
            write(kSensorsSection, romDigitsText(entry.rom).toStdString(),
                  entry.name.isEmpty() && entry.offsetSixteenths == 0 ? std::string()
                                                                      : sensorValueText(entry));
        if (!done.ok()) return done;
    }
    // Sensors gone from the new table were not met in the loop above, so the old table is walked
    // for them.
    for (const SensorSetting& entry : before.entries) {
        if (after.find(entry.rom)) continue;
        const Result<void, SensorWriteError> done =
            write(kSensorsSection, romDigitsText(entry.rom).toStdString(), std::string());
        if (!done.ok()) return done;
    }
    // Written last: when a sensor's line fails, the old choice stays, while the lines already
    // written remain changed.
    if (after.chosen != before.chosen) {
        const QByteArray chosen = after.chosen.toUtf8();
        const Result<void, SensorWriteError> done =
            write(kSettingsSection, kSensorKey, chosen.toStdString());
        if (!done.ok()) return done;
    }
    return success();
}

}  // namespace thermo
