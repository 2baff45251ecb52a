/*
 * Builds the topics and JSON texts that the MQTT client publishes, as plain functions without
 * state. Topics under the prefix carry the sensor's serial, while the discovery topic and the
 * unique id carry its whole ROM code. The discovery payload names the state and availability
 * topics through the same functions the client publishes with, so the two cannot drift apart.
 */
#include "publish/mqtt_payloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "link/port_names.h"
#include "publish/sensor_names.h"

namespace thermo {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string compact(const QJsonObject& object) {
    // QJsonObject keeps its members sorted by key, so the text has "port" before "temperature"
    // whatever order the caller lists them in.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

std::string availabilityTopic(const MqttNames& names) { return names.prefix + "/status"; }

std::string sensorAvailabilityTopic(const MqttNames& names, const RomCode& rom) {
    return names.prefix + "/" + serialText(rom) + "/status";
}

std::string stateTopic(const MqttNames& names, const RomCode& rom) {
    return names.prefix + "/" + serialText(rom) + "/state";
}

// Home Assistant knows the entity by this id, so another format would make new entities of
// existing sensors.
std::string uniqueId(const RomCode& rom) { return "ds18b20_" + romCodeText(rom); }

std::string discoveryTopic(const MqttNames& names, const RomCode& rom) {
    return names.discovery + "/sensor/" + uniqueId(rom) + "/config";
}

std::string discoveryStatusTopic(const MqttNames& names) { return names.discovery + "/status"; }

std::string statePayload(const ShownReading& reading) {
    // discoveryPayload() reads this key in its value_template; rename both together.
    return compact({{QStringLiteral("temperature"), reading.celsius()},
                    {QStringLiteral("time"), q(isoTimeText(reading.time))},
                    {QStringLiteral("port"), q(portName(reading.port))}});
}

std::string discoveryPayload(const MqttNames& names, const RomCode& rom, const std::string& name) {
    // Entities with the same identifiers are grouped under one device.
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{q(romCodeText(rom))}},
        {QStringLiteral("name"), q("DS18B20 " + serialText(rom))},
        {QStringLiteral("model"), QStringLiteral("DS18B20")},
        {QStringLiteral("manufacturer"), QStringLiteral("Maxim Integrated")},
        {QStringLiteral("sw_version"), q(names.software)},
    };
    const QJsonArray availability{
        QJsonObject{{QStringLiteral("topic"), q(availabilityTopic(names))}},
        QJsonObject{{QStringLiteral("topic"), q(sensorAvailabilityTopic(names, rom))}},
    };
    return compact({
        {QStringLiteral("name"), name.empty() ? QStringLiteral("Temperature") : q(name)},
        {QStringLiteral("unique_id"), q(uniqueId(rom))},
        {QStringLiteral("device_class"), QStringLiteral("temperature")},
        {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("state_topic"), q(stateTopic(names, rom))},
        {QStringLiteral("value_template"), QStringLiteral("{{ value_json.temperature }}")},
        {QStringLiteral("availability"), availability},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("expire_after"), names.expireAfterSeconds},
        {QStringLiteral("device"), device},
    });
}

}  // namespace thermo
