#pragma once
// The windows' texts in the user's language, where the program carries a
// translation for it (built from ui/translations/*.ts into the program
// itself), and Qt's own texts (the file dialog's, the buttons') from the
// Qt translations installed on the system. English needs neither.
//
// The error boxes' messages, and the month names of the weather file, stay
// English whatever the language: they are what the README, the users' notes
// and UI-View read.

#include <QCoreApplication>

namespace thermo {

// Installs the translators for the system's UI languages into `app`; call
// before the first window is made. Returns whether one of this program's
// translations was found.
bool installTranslations(QCoreApplication& app);

}  // namespace thermo
