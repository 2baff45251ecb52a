/*
 * Loads Qt's and the program's own translations for the default locale and remembers the language
 * of the latter, by which uiLocale decides whether the desktop's formats suit the window texts.
 * Until installTranslations has found one, a desktop that is not English gets US English formats.
 */
#include "ui/translations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace thermo {

namespace {

// The language of the translation installed, if any.
QLocale::Language& translatedLanguage() {
    static QLocale::Language language = QLocale::AnyLanguage;
    return language;
}

}  // namespace

bool installTranslations(QCoreApplication& app) {
    const QLocale locale;
    translatedLanguage() = QLocale::AnyLanguage;
    auto* qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;

    auto* own = new QTranslator(&app);
    if (own->load(locale, QStringLiteral("ds18b20-thermometer"), QStringLiteral("_"),
                  QStringLiteral(":/i18n"))) {
        QCoreApplication::installTranslator(own);
        // Read from the file that was loaded, since the search goes through the user's UI
        // languages, which may differ from the locale's formats.
        translatedLanguage() = QLocale(own->language()).language();
        return true;
    }
    delete own;
    return false;
}

QLocale uiLocale() {
    const QLocale desktop;
    const QLocale::Language language = desktop.language();
    if (language == QLocale::English || language == QLocale::C || language == translatedLanguage())
        return desktop;
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

}  // namespace thermo
