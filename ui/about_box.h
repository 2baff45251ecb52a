#pragma once
// The About box: the program's name, its version and two credit lines.

#include <QString>
#include <QWidget>

namespace thermo {

// The text the box shows, as rich text.
QString aboutText(const QString& version);

// Shows the box modally over `parent`; returns when it is closed. `tag`,
// when given, follows its title ("About – COM2").
void showAboutBox(QWidget* parent, const QString& version, const QString& tag = QString());

}  // namespace thermo
