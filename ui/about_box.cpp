/*
 * Builds the About text as HTML and shows it in a message box that holds up its caller until it is
 * closed.
 */
#include "ui/about_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace thermo {

// The version is escaped because the box renders HTML: a "<" in it would otherwise begin a tag.
QString aboutText(const QString& version) {
    return QCoreApplication::translate(
               "AboutBox",
               "<p><b>DS18B20 Thermometer</b><br>Version %1</p>"
               "<p>A thermometer for DS18B20 1-Wire sensors on a serial port, "
               "one or several on one bus, "
               "with a weather file for UI-View.</p>"
               "<p>Written by the ds18b20-thermometer project.<br>"
               "Adapter circuits drawn by the ds18b20-thermometer project.</p>")
        .arg(version.toHtmlEscaped());
}

void showAboutBox(QWidget* parent, const QString& version, const QString& tag) {
    QString title = QCoreApplication::translate("AboutBox", "About");
    if (!tag.isEmpty()) title += QStringLiteral(" – ") + tag;
    QMessageBox box(QMessageBox::Information, title, aboutText(version), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    // As Setup: the tray icon's clicks still reach the program.
    box.setWindowModality(Qt::WindowModal);
    // Runs an event loop of its own, so timers and other windows' events are still handled while
    // the box is open.
    box.exec();
}

}  // namespace thermo
