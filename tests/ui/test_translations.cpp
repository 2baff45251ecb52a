// The windows' texts go through Qt's translation system; the boxes' messages
// and the weather file do not.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QTranslator>

#include "tests/ui/program_fixture.h"
#include "ui/spin_edit_widget.h"
#include "ui/translations.h"
#include "ui/tray_icon.h"

namespace thermo::testing {
namespace {

// A language in which every text is marked, so that any text left out of
// the translation system shows unmarked.
class MarkingTranslator final : public QTranslator {
  public:
    // Marks a text if its context begins with "thermo::" or is "AboutBox"; "Close" would become
    // "«Close»". Other contexts, Qt's own among them, get a null string, which tells Qt that this
    // translator has nothing and leaves the source text in place.
    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override {
        const QString context8 = QString::fromLatin1(context);
        if (!context8.startsWith(QLatin1String("thermo::")) &&
            context8 != QLatin1String("AboutBox"))
            return QString();
        return QStringLiteral("«") + QString::fromUtf8(source) + QStringLiteral("»");
    }
    // A QTranslator without a loaded file reports itself empty. This one makes its texts in
    // translate(), so it has to say otherwise.
    bool isEmpty() const override { return false; }
};

// Ties the translator to a scope: it is taken out even when a failed assertion leaves the test
// early, so later tests see plain texts.
struct Installed {
    MarkingTranslator translator;
    Installed() { QCoreApplication::installTranslator(&translator); }
    ~Installed() { QCoreApplication::removeTranslator(&translator); }
};

TEST(Translations, EveryWindowTextGoesThroughTheTranslator) {
    // Declared before the fixture, so the translator is there when the windows fetch their texts,
    // and is removed after they are gone.
    Installed marking;
    ProgramFixture f;
    // A saved port that is busy makes start-up show its error box, whose text is needed at the
    // end.
    f.port.setAvailability("COM3", SimulatedPort::Availability::Busy);
    f.writeSettings({"COM port=3"});
    f.start();

    for (QAction* item : f.form1().PopupMenu1()->actions()) {
        // A separator has no text that could carry the mark.
        if (item->isSeparator()) continue;
        EXPECT_TRUE(item->text().startsWith(QStringLiteral("«"))) << item->text().toStdString();
    }
    const TForm2& setup = f.form2();
    // Looks for the mark anywhere in the text, since some of these are put together: the tray's
    // tip mixes a port and a temperature with words, and the file filter has several parts.
    for (const QString& text :
         {setup.windowTitle(), setup.GroupBox1()->title(), setup.GroupBox2()->title(),
          setup.Label1()->text(), setup.Label2()->text(), setup.Label3()->text(),
          setup.Label5()->text(), setup.Label6()->text(), setup.Button1()->text(),
          setup.RadioButton(1)->text(), setup.EID()->accessibleName(),
          setup.SpinEdit1()->upButton()->accessibleName(), f.form3().windowTitle(),
          f.form3().Button1()->text(), f.form3().Button2()->text(),
          f.form3().Image1()->accessibleName(), f.form1().Panel3()->accessibleName(),
          TForm2::fileFilters(), trayToolTip(1, ShownReading{344, {}, kNoRomCode, 1}, true)})
        EXPECT_TRUE(text.contains(QStringLiteral("«"))) << text.toStdString();

    // The box's message, and what the taskbar and the file read, are not
    // translated.
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(f.boxes.shown[0].text, QStringLiteral("Port COM3 is not available."));
    EXPECT_EQ(f.form1().windowTitle(), QStringLiteral("DS18B20"));
}

TEST(Translations, TheEnglishTranslationIsBuiltIntoTheProgram) {
    QFile built(QStringLiteral(":/i18n/ds18b20-thermometer_en.qm"));
    ASSERT_TRUE(built.exists());
    QTranslator english;
    // Tries the names from the locale's most exact form down, joining base name, "_" and locale:
    // with no file for "en_US", "ds18b20-thermometer_en.qm" is the one found.
    EXPECT_TRUE(english.load(QLocale(QLocale::English), QStringLiteral("ds18b20-thermometer"),
                             QStringLiteral("_"), QStringLiteral(":/i18n")));
}

// The program's translations as the program installs them, for the
// desktop's language; taken out again at the end.
struct DesktopLanguage {
    // Filled in before the constructor's body runs, so it holds the default locale from before the
    // change.
    QLocale before;
    explicit DesktopLanguage(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DesktopLanguage() {
        // installTranslations() leaves its translators as children of the application, where they
        // are found again. Left in, they would turn the texts of later tests German. The list is a
        // copy, so deleting its entries does not disturb the loop.
        for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        QLocale::setDefault(before);
    }
};

TEST(Translations, InGermanEveryWindowTextIsGerman) {
    // The order matters: the locale chooses the translation, and the translation must be installed
    // before the fixture builds the windows.
    DesktopLanguage german(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(installTranslations(*qApp));
    ProgramFixture f;
    f.start();
    EXPECT_EQ(f.form1().MSetup1()->text(), QStringLiteral("&Einstellungen"));
    EXPECT_EQ(f.form1().MExit1()->text(), QStringLiteral("&Beenden"));
    EXPECT_EQ(f.form2().windowTitle(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(f.form1().Panel3()->accessibleDescription(), QStringLiteral("Misst"));
    // The reading is in sixteenths of a degree: 344 / 16 = 21.5. The number keeps its decimal
    // point in German too, and the last argument adds the words about the lost supply.
    EXPECT_EQ(trayToolTip(1, ShownReading{344, {}, kNoRomCode, 1}, true, true),  // 21.5 °C
              QStringLiteral("COM1 21.5 °C, Sensor verliert die Versorgung"));
    // The desktop notifications, and the first start's hint.
    EXPECT_EQ(QCoreApplication::translate("Alerts", "Sensor lost"),
              QStringLiteral("Sensor verloren"));
    EXPECT_EQ(QCoreApplication::translate("Alerts", "Frost: %1"), QStringLiteral("Frost: %1"));
    EXPECT_EQ(QCoreApplication::translate("Alerts", "%1: at or below %2"),
              QStringLiteral("%1: bei oder unter %2"));
    EXPECT_EQ(TForm1::noPortChosenText(),
              QStringLiteral("Kein Anschluss gewählt: Rechtsklick → Einstellungen"));
    // Why Setup's sensor list refuses a name.
    EXPECT_EQ(QCoreApplication::translate("thermo::SensorList", "The name has an \"=\"."),
              QStringLiteral("Der Name enthält ein \"=\"."));
    // Texts the two languages share; every other one must differ.
    const QStringList same = {QStringLiteral("OK"), QStringLiteral("Adapter 1"),
                              QStringLiteral("Adapter 2"), QStringLiteral("CRC :"),
                              QStringLiteral("CRC")};
    const TForm2& setup = f.form2();
    for (const QString& text :
         {setup.GroupBox1()->title(), setup.GroupBox2()->title(), setup.Label1()->text(),
          setup.Label2()->text(), setup.Label3()->text(), setup.Label5()->text(),
          setup.Button1()->text(), setup.autostartBox()->text(), f.form3().windowTitle(),
          f.form3().Image1()->accessibleName(), f.form1().MStart1()->text(),
          f.form1().MAlwaysonTop1()->text(), setup.SpinEdit1()->upButton()->accessibleName()})
        EXPECT_FALSE(same.contains(text)) << text.toStdString();
    // The German labels stay inside Setup's fixed layout.
    EXPECT_LE(setup.Label3()->geometry().right(), setup.width());
    // These labels stand to the left of the EID field. right() is the label's last column, so
    // staying below the field's x means that the longer German words do not run into it.
    for (QLabel* label : {setup.Label2(), setup.Label5(), setup.Label6()})
        EXPECT_LT(label->geometry().right(), setup.EID()->x()) << label->text().toStdString();
}

TEST(Translations, DatesAndNumbersFollowTheWindowsLanguage) {
    {
        // The inner blocks end each language before the next begins, so no translator is left over
        // to answer for the following one.
        DesktopLanguage german(QLocale(QLocale::German, QLocale::Germany));
        ASSERT_TRUE(installTranslations(*qApp));
        EXPECT_EQ(uiLocale().language(), QLocale::German);
    }
    {
        // No French texts: English dates beside the English words.
        DesktopLanguage french(QLocale(QLocale::French, QLocale::France));
        EXPECT_FALSE(installTranslations(*qApp));
        // The dates follow the language of the texts, not that of the desktop; French dates would
        // otherwise stand among English words.
        EXPECT_EQ(uiLocale().language(), QLocale::English);
    }
    DesktopLanguage british(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // The whole locale is compared, country included: falling back to plain English would lose the
    // British way of writing dates.
    EXPECT_EQ(uiLocale(), QLocale(QLocale::English, QLocale::UnitedKingdom));
}

}  // namespace
}  // namespace thermo::testing
