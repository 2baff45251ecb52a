/*
 * Reads the MQTT, metrics and APRS settings from the ini file and checks them before anything uses
 * them. Bad input does not stop the load: it adds a line to `problems`, and then either MQTT is
 * turned off by clearing its host or the field keeps its default. Relative file paths are taken
 * from the settings file's folder.
 */
#include "publish/publish_settings.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "settings/ini_section.h"

namespace thermo {

namespace {

// A whole decimal number in [low, high], or nothing.
std::optional<int> numberIn(const std::string& text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no plus sign, and the test of ptr refuses trailing
    // text: "1883" passes, " 1883" and "1883x" do not. A number too large for int comes back as an
    // error.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value < low || value > high) return std::nullopt;
    return value;
}

// With settings in /etc/station/a.ini, "ca.pem" becomes /etc/station/ca.pem. An empty path stays
// empty, since that means not set, and must not turn into the folder itself.
std::string absoluteAgainst(const std::string& path, const std::string& settingsPath) {
    if (path.empty() || path.front() == '/') return path;
    const auto slash = settingsPath.rfind('/');
    return slash == std::string::npos ? path : settingsPath.substr(0, slash + 1) + path;
}

// A topic level may not hold MQTT's wildcards, and the prefix ends without "/".
bool topicUsable(const std::string& topic) {
    // The test for empty has to come first, as front() and back() need at least one character.
    return !topic.empty() && topic.find_first_of("#+") == std::string::npos &&
           topic.front() != '/' && topic.back() != '/';
}

}  // namespace

std::string localHostName() {
    char name[256] = {};
    // The last byte is kept out of the call and stays zero, because a name cut to fit may come
    // without a terminator.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

PublishSettings loadPublishSettings(const std::string& settingsPath, const std::string& hostName) {
    PublishSettings s;
    const ini::Section mqtt(settingsPath, "MQTT");
    s.mqtt.host = mqtt.text("Host", "");
    // Does not end the load: the remaining keys are still checked, so several mistakes show up in
    // one go.
    auto off = [&s](const std::string& why) {
        s.problems.push_back("MQTT off: " + why);
        s.mqtt.host.clear();
    };
    if (s.mqtt.enabled()) {
        const std::string tls = mqtt.text("TLS", "0");
        if (tls == "1")
            s.mqtt.tls = true;
        else if (tls != "0")
            off("[MQTT] TLS \"" + tls + "\" is neither 0 nor 1");
        const std::string port = mqtt.text("Port", "");
        if (!port.empty()) {
            if (const auto n = numberIn(port, 1, 65535))
                s.mqtt.port = *n;
            else
                off("[MQTT] Port \"" + port + "\" is not a port number (1 to 65535)");
        }
        const std::string interval = mqtt.text("Interval", "");
        if (!interval.empty()) {
            // Unlike a bad port, a bad interval leaves MQTT on with the field's default. The
            // message states that default in words, so change both together.
            if (const auto n = numberIn(interval, 1, 3600))
                s.mqtt.intervalSeconds = *n;
            else
                s.problems.push_back("[MQTT] Interval \"" + interval +
                                     "\" is not 1 to 3600 seconds: 1 s is used");
        }
        s.mqtt.caFile = absoluteAgainst(mqtt.text("CAFile", ""), settingsPath);
        s.mqtt.user = mqtt.text("User", "");
        s.mqtt.passwordFile = absoluteAgainst(mqtt.text("PasswordFile", ""), settingsPath);
        if (!s.mqtt.passwordFile.empty() && s.mqtt.user.empty())
            off("[MQTT] PasswordFile is set but User is empty");
        // The host name in the default keeps stations on one broker apart. The default passes
        // through the same check as a topic the user gave.
        s.mqtt.topic = mqtt.text("Topic", "ds18b20-thermometer/" + hostName);
        if (!topicUsable(s.mqtt.topic))
            off("[MQTT] Topic \"" + s.mqtt.topic +
                "\" is not a usable prefix (no + or #, no / at either end)");
        s.mqtt.discovery = mqtt.text("Discovery", "homeassistant");
        if (!topicUsable(s.mqtt.discovery))
            off("[MQTT] Discovery \"" + s.mqtt.discovery +
                "\" is not a usable prefix (no + or #, no / at either end)");
    }

    // This and the APRS part stand outside the MQTT block, so they are read with MQTT off too.
    s.metricsFile =
        absoluteAgainst(ini::Section(settingsPath, "Metrics").text("File", ""), settingsPath);
    const ini::Section aprs(settingsPath, "APRS");
    s.aprsLineFile = absoluteAgainst(aprs.text("LineFile", ""), settingsPath);
    const std::string maxAge = aprs.text("MaxAge", "");
    if (!maxAge.empty()) {
        if (const auto n = numberIn(maxAge, 1, 24 * 60))
            s.aprsMaxAgeMinutes = *n;
        else
            s.problems.push_back("[APRS] MaxAge \"" + maxAge +
                                 "\" is not 1 to 1440 minutes: 10 min is used");
    }
    return s;
}

}  // namespace thermo
