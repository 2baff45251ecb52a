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
#include <QLocale>

namespace thermo {

// Installs the translators for the system's UI languages into `app`; call
// before the first window is made. Returns whether one of this program's
// translations was found.
bool installTranslations(QCoreApplication& app);

// The locale dates and numbers are written in beside the windows' texts: the
// desktop's where the texts are in its language (a translation was found,
// or it is English), else English, so that no window mixes English words
// with another language's day and month names.
QLocale uiLocale();

}  // namespace thermo
