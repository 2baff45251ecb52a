#pragma once
// The publishers' sections of the settings file, read once at start:
//
//   [MQTT]     Host          broker's name or address; empty: no MQTT
//              Port          1883 (8883 is usual with TLS)
//              TLS           0 or 1: TLS, checked against the system's CA
//                            store (/etc/ssl/certs) or CAFile
//              CAFile        a CA certificate file instead of the store
//              User          user name; empty: none
//              PasswordFile  a file whose first line is the password; it
//                            must not be readable by every user
//              Topic         prefix, default ds18b20-thermometer/<hostname>
//              Discovery     Home Assistant's prefix, default homeassistant
//              Interval      seconds between two state messages, default 1
//   [Metrics]  File          Prometheus text file; empty: none
//   [APRS]     LineFile      one-line file for aprx; empty: none
//              MaxAge        minutes after which a reading is stale, default 10
//
// A value that makes no sense turns that output off (or keeps the key's
// default where one is safe) and is named in `problems`, one line each, for
// the log; the station measures on whatever is written here.

#include <string>
#include <vector>

namespace thermo {

struct MqttSettings {
    std::string host;  // empty: off
    int port = 1883;
    bool tls = false;
    std::string caFile;  // empty: the system's store
    std::string user;
    std::string passwordFile;
    std::string topic;  // without a trailing "/"
    std::string discovery = "homeassistant";
    int intervalSeconds = 1;

    bool enabled() const { return !host.empty(); }
};

struct PublishSettings {
    MqttSettings mqtt;
    std::string metricsFile;
    std::string aprsLineFile;
    int aprsMaxAgeMinutes = 10;
    std::vector<std::string> problems;
};

inline constexpr int kDefaultMqttPort = 1883;
inline constexpr int kDefaultMaxAgeMinutes = 10;

// `hostName` fills the default topic. Relative file names are taken against
// the settings file's folder.
PublishSettings loadPublishSettings(const std::string& settingsPath, const std::string& hostName);

// The machine's host name, "localhost" when it has none.
std::string localHostName();

}  // namespace thermo
