#pragma once
// The MQTT topics and payloads, as Home Assistant's discovery expects them:
//
//   <prefix>/status                         "online" / "offline", retained
//                                           ("offline" is the last will)
//   <prefix>/<serial>/status                "online" / "offline" for the
//                                           sensor lost or back, retained
//   <prefix>/<serial>/state                 {"temperature": 21.4375,
//                                            "time": "2026-12-21T09:14:38+00:00",
//                                            "port": "COM1"}
//   <discovery>/sensor/<unique id>/config   retained, see discoveryPayload
//
// <serial> is the sensor's 12 hex digits (publish/sensor_names.h), the
// unique id "ds18b20_" and its whole ROM code.

#include <string>

#include "state/station_status.h"

namespace thermo {

struct MqttNames {
    std::string prefix;     // "ds18b20-thermometer/shack"
    std::string discovery;  // "homeassistant"
    // For the device's sw_version.
    std::string software;  // "ds18b20-thermometer 0.1.0"
    // Seconds after which Home Assistant marks a value that was not renewed
    // as unavailable.
    int expireAfterSeconds = 120;
};

std::string availabilityTopic(const MqttNames& names);
std::string sensorAvailabilityTopic(const MqttNames& names, const RomCode& rom);
std::string stateTopic(const MqttNames& names, const RomCode& rom);
std::string uniqueId(const RomCode& rom);
std::string discoveryTopic(const MqttNames& names, const RomCode& rom);
// Home Assistant announces its start here with "online".
std::string discoveryStatusTopic(const MqttNames& names);

std::string statePayload(const ShownReading& reading);
// The entity is named `name` when the user gave the sensor one, else
// "Temperature" under its device "DS18B20 <serial>".
std::string discoveryPayload(const MqttNames& names, const RomCode& rom,
                             const std::string& name = {});

}  // namespace thermo
