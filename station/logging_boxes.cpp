#include "station/logging_boxes.h"

#include <QStringList>

namespace thermo {

QString LoggingBoxes::logLine(const QString& text, const QString& detail) {
    if (detail.isEmpty()) return text;
    return text + QStringLiteral(" (") +
           detail.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral("; ")) +
           QLatin1Char(')');
}

void LoggingBoxes::showError(const QString& caption, const QString& text, const QString& detail) {
    // One topic per message: the port's box and the sensor's box can take
    // turns without either being counted as the other's repeat.
    log_.failure(QStringLiteral("box:") + text, LogPriority::Error, logLine(text, detail));
    shown_.showError(caption, text, detail);
}

}  // namespace thermo
