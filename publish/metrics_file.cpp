/*
 * Turns a snapshot of the station into the Prometheus text format. metricsText() writes each
 * metric as a header followed by its samples, with label values passed through labelValue(). The
 * sensors' metrics appear only when the snapshot has sensors; the refusal counters and the
 * adapter's state are written in any case.
 */
#include "publish/metrics_file.h"

#include "link/port_names.h"
#include "publish/sensor_names.h"
#include "publish/utc_time.h"

namespace thermo {

namespace {

// A label value with the exposition format's three escapes.
std::string labelValue(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void header(std::string& text, const char* name, const char* help, const char* type) {
    // Both lines have to come before the first sample of the metric they describe.
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string_view refusalLabel(RefusalReason reason) {
    switch (reason) {
        case RefusalReason::Crc:
            return "crc";
        case RefusalReason::Power:
            return "power";
        case RefusalReason::PowerOn:
            return "power_on_value";
        case RefusalReason::Wiring:
            return "wiring";
        case RefusalReason::Damaged:
            return "damaged";
        case RefusalReason::Unfinished:
            return "unfinished";
        case RefusalReason::Unconverted:
            return "unconverted";
        case RefusalReason::Unconfirmed:
            return "unconfirmed";
        case RefusalReason::Disagreeing:
            return "disagreeing";
        case RefusalReason::Other:
            return "other";
    }
    // With no default above, a compiler can warn of a reason added without a label. Such a reason
    // would end up here and share "other", which gives two samples with identical labels.
    return "other";
}

std::string metricsText(const MetricsSnapshot& s) {
    std::string text;
    if (!s.sensors.empty()) {
        // Built once and used by index in both loops below, so that a sensor's temperature and
        // timestamp carry the same labels and can be joined.
        std::vector<std::string> labels;
        for (const SensorMetric& sensor : s.sensors) {
            std::string label = "{sensor=\"" + labelValue(romCodeText(sensor.last.sensor)) +
                                "\",port=\"" + labelValue(portName(sensor.last.port)) + "\"";
            // A sensor without a name gets no name label at all, rather than an empty one.
            if (!sensor.name.empty()) label += ",name=\"" + labelValue(sensor.name) + "\"";
            labels.push_back(label + "}");
        }
        header(text, "ds18b20_temperature_celsius",
               "Temperature of the last reading shown, in degrees Celsius.", "gauge");
        // One loop for each metric, since the format wants all samples of a metric together under
        // its header.
        for (std::size_t i = 0; i < s.sensors.size(); ++i)
            text += "ds18b20_temperature_celsius" + labels[i] + " " +
                    celsiusText(s.sensors[i].last.rawSixteenths) + "\n";
        header(text, "ds18b20_last_reading_timestamp_seconds",
               "When the last reading was shown, in seconds since 1970 UTC.", "gauge");
        for (std::size_t i = 0; i < s.sensors.size(); ++i)
            text += "ds18b20_last_reading_timestamp_seconds" + labels[i] + " " +
                    std::to_string(epochSecondsOf(s.sensors[i].last.time)) + "\n";
    }
    header(text, "ds18b20_readings_refused_total",
           "Scratchpads read but not shown since the start, by reason.", "counter");
    // The index doubles as the enumerator's value, so the reasons must be numbered from 0 without
    // gaps, and refused must be filled in the same order. Reasons not met so far are written with
    // 0, so their series exist from the start.
    for (std::size_t i = 0; i < kRefusalReasons; ++i)
        text += "ds18b20_readings_refused_total{reason=\"" +
                std::string(refusalLabel(static_cast<RefusalReason>(i))) + "\"} " +
                std::to_string(s.refused[i]) + "\n";
    header(text, "ds18b20_adapter_up",
           "1 while the adapter's port is held and the sensor on it identified.", "gauge");
    // Port 0 stands for no port and gives an empty label value, so the sample is still present.
    text += "ds18b20_adapter_up{port=\"" +
            labelValue(s.port == 0 ? std::string() : portName(s.port)) + "\"} " +
            (s.adapterUp ? "1" : "0") + "\n";
    return text;
}

}  // namespace thermo
