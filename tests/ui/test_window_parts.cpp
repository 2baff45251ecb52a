// The windows' own parts: start at login, colours that follow the theme,
// dialogs that fit the screen at any scale, the menu from the keyboard, the
// interval as a spin box to screen readers.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QMenu>
#include <QTest>
#include <QtCharts/QChartView>
#include <set>

#include "tests/ui/program_fixture.h"
#include "ui/autostart_entry.h"
#include "ui/contrast.h"
#include "ui/history_window.h"
#include "ui/screen_fit.h"

namespace thermo::testing {
namespace {

// Start at login.

TEST(AutostartEntry, ExecQuotesEachArgumentAsTheDesktopEntryFormatSays) {
    // Backslashes show the two passes best: the single one in back\slash becomes two when quoted,
    // then four in the file. A double quote gets one backslash, which the second pass makes two.
    const struct {
        const char* argument;
        const char* written;
    } cases[] = {
        {"/usr/bin/ds18b20-thermometer", R"("/usr/bin/ds18b20-thermometer")"},
        {"/home/ham/my station.ini", R"("/home/ham/my station.ini")"},
        // Quoting first ('"' '`' '$' '\' get a backslash), then the value's
        // own escape doubles every backslash.
        {R"(/tmp/a"b.ini)", R"("/tmp/a\\"b.ini")"},
        {"/tmp/$HOME.ini", R"("/tmp/\\$HOME.ini")"},
        {"/tmp/`id`.ini", R"("/tmp/\\`id\\`.ini")"},
        {R"(/tmp/back\slash.ini)", R"("/tmp/back\\\\slash.ini")"},
        // A field code's mark stands for itself only doubled.
        {"/tmp/100%u.ini", R"("/tmp/100%%u.ini")"},
        {"/tmp/it's;here&.ini", R"("/tmp/it's;here&.ini")"},
        {"/tmp/Grüße.ini", R"("/tmp/Grüße.ini")"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> written = execArgument(c.argument);
        // An assertion rather than an expectation, because the next line dereferences the optional
        // and an empty one holds no string.
        ASSERT_TRUE(written) << c.argument;
        EXPECT_EQ(*written, c.written) << c.argument;
    }
    // What no Exec line can hold.
    for (const char* refused : {"/tmp/line\nbreak.ini", "/tmp/tab\there.ini", "/tmp/cr\r.ini"})
        EXPECT_FALSE(execArgument(refused)) << refused;
}

TEST(AutostartEntry, TheFileRunsThisProgramWithItsSettingsAndEachSettingsFileHasItsOwn) {
    // The fields are the autostart folder, the program and its settings file, in that order.
    const AutostartEntry entry{"/cfg/autostart", "/usr/bin/ds18b20-thermometer",
                               "/home/ham/.config/ds18b20-thermometer/DS18B20.INI"};
    const Result<std::string> text = autostartEntryText(entry);
    ASSERT_TRUE(text.ok());
    // rfind() with position 0 can match only at the very start, so this is a prefix test; the
    // group header has to be the first thing in the file.
    EXPECT_EQ(text->rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text->find("\nType=Application\n"), std::string::npos);
    // The newlines at both ends pin the whole line: an extra argument, or an Exec key with
    // anything before it, would not match.
    EXPECT_NE(text->find("\nExec=\"/usr/bin/ds18b20-thermometer\" --settings "
                         "\"/home/ham/.config/ds18b20-thermometer/DS18B20.INI\"\n"),
              std::string::npos)
        << *text;
    // The name depends on the settings file alone and must come out the same each time, or the box
    // could not find again the entry it wrote. A different settings file gets a different name, so
    // two copies do not overwrite each other's entries.
    EXPECT_EQ(autostartFileName(entry.settingsFile), autostartFileName(entry.settingsFile));
    EXPECT_NE(autostartFileName(entry.settingsFile), autostartFileName("/home/ham/copy-b.ini"));
    EXPECT_EQ(autostartPath(entry).rfind("/cfg/autostart/ds18b20-thermometer-", 0), 0u);

    // A line break in the settings path would end the Exec line and begin a second key, so no text
    // is made at all and the error is EINVAL.
    AutostartEntry broken = entry;
    broken.settingsFile = "/tmp/a\nExec=rm -rf ~";
    ASSERT_FALSE(autostartEntryText(broken).ok());
    EXPECT_EQ(autostartEntryText(broken).error().errnum, EINVAL);
}

TEST(AutostartEntry, TheFolderIsTheConfigHomesAndNoneWithoutAnAbsoluteOne) {
    // The environment belongs to the whole process, so what both variables held is read before the
    // test overwrites them.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    qputenv("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(defaultAutostartFolder(), "/x/config/autostart");
    // A relative XDG_CONFIG_HOME counts as not set, and the folder falls back to .config under
    // HOME.
    qputenv("XDG_CONFIG_HOME", "relative");
    qputenv("HOME", "/x/home");
    EXPECT_EQ(defaultAutostartFolder(), "/x/home/.config/autostart");
    // With neither variable there is no place to write to; the empty string says so.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    EXPECT_EQ(defaultAutostartFolder(), "");
    qputenv("XDG_CONFIG_HOME", config);
    qputenv("HOME", home);
}

// A started program whose Setup form manages an entry under the fixture's own path instead of the
// user's real autostart folder. Failures the form reports are collected as pairs of message and
// detail, so a test can check that there were none or read what was said.
struct AutostartFixture : ProgramFixture {
    std::vector<std::pair<QString, QString>> failures;
    AutostartEntry entry;

    AutostartFixture() {
        start();
        entry = {path("config/autostart"), "/usr/bin/ds18b20-thermometer", settingsPath()};
        // The callback captures this object and appends to its vector, so a fixture must stay
        // where it was built and not be copied or moved.
        form2().setAutostart(entry, [this](const QString& text, const QString& detail) {
            failures.emplace_back(text, detail);
        });
    }
};

TEST(SetupAutostart, TheBoxWritesAndRemovesTheEntryAndShowsWhatIsThere) {
    AutostartFixture f;
    QCheckBox* box = f.form2().autostartBox();
    // Setup itself has not been shown here, so isVisible() would be false in any case;
    // isVisibleTo() asks whether the box would appear once the form does.
    ASSERT_TRUE(box->isVisibleTo(&f.form2()));
    EXPECT_FALSE(box->isChecked());

    box->click();
    EXPECT_TRUE(box->isChecked());
    const std::string written = readFile(autostartPath(f.entry));
    // Compared with the text built directly from the same entry, so the box has to write exactly
    // that, with nothing added or lost.
    EXPECT_EQ(written, *autostartEntryText(f.entry));
    box->click();
    EXPECT_FALSE(box->isChecked());
    struct stat st {};
    // stat() has to fail: clearing the box deletes the file, rather than leaving a disabled entry
    // behind.
    EXPECT_NE(::stat(autostartPath(f.entry).c_str(), &st), 0) << "removed";
    EXPECT_TRUE(f.failures.empty());

    // Made by another copy meanwhile: Setup shows it when it opens.
    ASSERT_TRUE(setAutostartEnabled(f.entry, true).ok());
    // The box was cleared by the last click and nobody has clicked since, so only a fresh look at
    // the folder on showing can set the mark.
    f.form2().show();
    EXPECT_TRUE(box->isChecked());
    f.form2().hide();
    // Measuring is none of its business.
    EXPECT_TRUE(f.window().timer1Enabled());
}

TEST(SetupAutostart, AFailedWriteTakesTheMarkBackAndSaysWhy) {
    AutostartFixture f;
    // A file where the folder should be.
    writeFile(f.path("config"), "not a folder\n");
    QCheckBox* box = f.form2().autostartBox();
    box->click();
    EXPECT_FALSE(box->isChecked());
    // Exactly one report for one click; the assertion also guards the indexing below.
    ASSERT_EQ(f.failures.size(), 1u);
    EXPECT_EQ(f.failures[0].first,
              QStringLiteral("Could not set the thermometer to start at login."));
    EXPECT_FALSE(f.failures[0].second.isEmpty());
}

TEST(SetupAutostart, WithoutAFolderTheBoxIsNotOffered) {
    ProgramFixture f;
    f.start();
    // An entry without a folder, matching the empty string defaultAutostartFolder() returns when
    // there is no absolute path to build on.
    f.form2().setAutostart({}, {});
    EXPECT_FALSE(f.form2().autostartBox()->isVisibleTo(&f.form2()));
}

// Colours by contrast.

TEST(Contrast, RatiosAsTheGuidelinesGiveThem) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance: black and white give
    // 1.05 / 0.05 = 21, equal colours give 1. Navy on yellow is about 0.978 / 0.066, hence 14.9.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.001);
    EXPECT_NEAR(contrastRatio(QColor(0, 0, 128), QColor(255, 255, 0)), 14.9, 0.05);
    EXPECT_TRUE(isDark(QColor(0x2b, 0x2b, 0x2b)));
    EXPECT_FALSE(isDark(QColor(0xef, 0xef, 0xef)));
    // The second colour is kept where it can be read on the first, otherwise the third is taken.
    // Navy on the dark grey below reaches a ratio of only about 1.2, so white is the answer there.
    EXPECT_EQ(legibleOn(Qt::white, Qt::black, Qt::white), QColor(Qt::black));
    EXPECT_EQ(legibleOn(QColor(0x30, 0x30, 0x30), QColor(0, 0, 128), Qt::white), QColor(Qt::white));
}

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2e, 0x2f, 0x30), base(0x1e, 0x1e, 0x1e), text(0xe0, 0xe0, 0xe0);
    // A palette holds separate colours for each group, and a window under test need not be the
    // active one. Setting one group alone would leave light colours in the others.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Mid, QColor(0x50, 0x50, 0x50));
    }
    return p;
}

// Puts the whole application into dark colours for as long as the object lives. The member is
// initialised before the constructor's body runs, so it holds the palette from before the change,
// and the destructor brings that back even when an assertion leaves the test early.
struct DarkTheme {
    QPalette before = QApplication::palette();
    DarkTheme() { QApplication::setPalette(darkPalette()); }
    ~DarkTheme() { QApplication::setPalette(before); }
};

TEST(Theme, TheUnitStaysLegibleOnEveryPanelInLightAndDarkThemes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Declared ahead of the fixture so that the dark palette is in place before the program
        // starts and goes only after the program has been destroyed. In the light round it stays
        // empty.
        std::optional<DarkTheme> theme;
        if (dark) theme.emplace();
        ProgramFixture f;
        f.start();
        for (const PanelColour colour : {PanelColour::Yellow, PanelColour::ButtonFace}) {
            // The start check box decides the panel's colour: checked gives ButtonFace, unchecked
            // Yellow. The assertion below makes sure the intended panel is the one being measured.
            f.window().setStartChecked(colour == PanelColour::ButtonFace);
            ASSERT_EQ(f.window().panelColour(), colour);
            QLabel* unit = f.form1().Label4();
            const QColor ink = unit->palette().color(QPalette::WindowText);
            const QColor under = unit->palette().color(QPalette::Window);
            EXPECT_EQ(under, TForm1::colourOf(colour));
            EXPECT_GE(contrastRatio(ink, under), kLegibleContrast)
                << ink.name().toStdString() << " on " << under.name().toStdString();
        }
    }
}

TEST(Theme, TheChartFollowsTheThemeAndSwitchesWithIt) {
    ProgramFixture f;
    f.start();
    f.program->MHistory1Click();
    HistoryWindow& w = *f.program->historyWindow();
    QChart* chart = w.chartView()->chart();
    EXPECT_FALSE(isDark(chart->backgroundBrush().color()));
    {
        DarkTheme dark;
        // Lets events queued by the palette change be handled before the chart's colours are read.
        QApplication::processEvents();
        EXPECT_TRUE(isDark(chart->backgroundBrush().color()));
        for (QAbstractAxis* axis : chart->axes())
            EXPECT_GE(contrastRatio(axis->labelsColor(), chart->backgroundBrush().color()),
                      kLegibleContrast);
    }
    QApplication::processEvents();
    EXPECT_FALSE(isDark(chart->backgroundBrush().color())) << "back with the theme";
}

// Dialogs on the screen.

TEST(ScreenFit, WindowsAreMovedAndWhereTheyMayShrunkOntoTheScreen) {
    // QT_SCALE_FACTOR=2 on 1280 x 800 with a 24 pixel panel: 640 x 388.
    const QRect screen(0, 12, 640, 388);
    // The frame adds 10 x 34 in all: 5 pixels at each side and at the bottom, which leaves 34 - 5
    // = 29 for the title bar at the top.
    const QSize frame(10, 34);
    const struct {
        const char* name;
        QRect client;
        bool resizable;
        // The screen ends at y = 12 + 388 = 400. Setup's client area must end 5 above that, so its
        // top moves from 254 to 395 - 196 = 199. History shrinks to 640 - 10 = 630 by 388 - 34 =
        // 354 and starts at x = 5, y = 12 + 29 = 41. The fixed window keeps its 768 pixels, and
        // its left edge stays on screen.
        QRect fitted;
    } cases[] = {
        {"Setup where designed", {239, 254, 393, 196}, true, {239, 199, 393, 196}},
        {"already on screen", {100, 100, 300, 200}, false, {100, 100, 300, 200}},
        {"History too large", {50, 50, 720, 420}, true, {5, 41, 630, 354}},
        {"off the left and top", {-500, -500, 200, 100}, false, {5, 41, 200, 100}},
        {"fixed and too wide", {0, 100, 768, 324}, false, {5, 71, 768, 324}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect fitted = fittedClient(c.client, frame, screen, c.resizable);
        EXPECT_EQ(fitted, c.fitted);
        // A fixed window wider than the screen cannot lie inside it, so that case is left to the
        // exact comparison above. For the others the client area is grown by its frame before it
        // is tested.
        if (c.resizable || c.client.width() + frame.width() <= screen.width()) {
            const int side = frame.width() / 2;
            EXPECT_TRUE(
                screen.contains(fitted.adjusted(-side, -(frame.height() - side), side, side)));
        }
    }
    // With room to spare the scale stays at 1, never more. On the small screen width decides: 630
    // / 768 is about 0.82, while the height would allow 354 / 324.
    EXPECT_DOUBLE_EQ(fittingScale({768, 324}, frame, {0, 0, 1280, 1000}), 1.0);
    EXPECT_NEAR(fittingScale({768, 324}, frame, screen), 630.0 / 768.0, 1e-9);
}

TEST(ScreenFit, TheCircuitWindowScaledDownKeepsEveryButtonInside) {
    ProgramFixture f;
    f.create();
    TForm3& w = f.form3();
    w.layOutAt(630.0 / 768.0);
    EXPECT_LE(w.width(), 630);
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "still fixed";
    for (QWidget* button : {static_cast<QWidget*>(w.Button1()), static_cast<QWidget*>(w.Button2()),
                            static_cast<QWidget*>(w.Button3())}) {
        EXPECT_TRUE(w.rect().contains(button->geometry())) << button->objectName().toStdString();
        // Only the picture shrinks; scaled with it, a button would be about 61 pixels wide and its
        // caption might not fit.
        EXPECT_EQ(button->size(), QSize(75, 25)) << "legible as designed";
        EXPECT_GE(button->y(), w.Panel1()->geometry().bottom()) << "below the picture";
    }
    EXPECT_TRUE(w.rect().contains(w.Panel1()->geometry()));
    EXPECT_LE(w.Image1()->pixmap().width(), w.Panel1()->width());
    // The scale refers to the design and not to the present size, so 1.0 after 0.82 has to restore
    // the exact original geometry.
    w.layOutAt(1.0);
    EXPECT_EQ(w.size(), QSize(TForm3::kClientWidth, TForm3::kClientHeight));
    EXPECT_EQ(w.Button1()->geometry(), QRect(683, 288, 75, 25)) << "as designed again";
}

// The menu from the keyboard.

TEST(KeyboardMenu, OpenedFromTheKeyboardItsFirstItemIsSelectedAndFromTheMouseNone) {
    for (const bool keyboard : {true, false}) {
        SCOPED_TRACE(keyboard ? "keyboard" : "mouse");
        ProgramFixture f;
        f.start();
        QAction* active = nullptr;
        bool opened = false;
        // Opening the menu does not return until it is closed, so the look at it is scheduled
        // beforehand and runs from the menu's own event loop. Closing it there lets the test go
        // on.
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                opened = true;
                active = menu->activeAction();
                menu->close();
            }
        });
        if (keyboard) {
            QTest::keyClick(&f.form1(), Qt::Key_F10, Qt::ShiftModifier);
        } else {
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10),
                                    f.form1().mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(f.form1().client(), &click);
        }
        // Without this check a menu that never opened would leave the action null, and the mouse
        // round would pass for the wrong reason.
        ASSERT_TRUE(opened);
        EXPECT_EQ(active, keyboard ? f.form1().MSetup1() : nullptr);
    }
}

TEST(KeyboardMenu, EveryItemHasAMnemonicOfItsOwn) {
    ProgramFixture f;
    f.create();
    std::set<QChar> letters;
    for (QAction* item : f.form1().PopupMenu1()->actions()) {
        if (item->isSeparator()) continue;
        const QString text = item->text();
        const qsizetype mark = text.indexOf(QLatin1Char('&'));
        ASSERT_GE(mark, 0) << text.toStdString();
        // insert() reports false for a letter already in the set. Lower case is compared because
        // mnemonics ignore case: "&Save" and "E&sc" would clash.
        EXPECT_TRUE(letters.insert(text.at(mark + 1).toLower()).second)
            << "shared by " << text.toStdString();
    }
}

// The interval to screen readers.

TEST(Accessibility, TheIntervalIsANamedSpinBoxWithItsValue) {
    ProgramFixture f;
    // Written before the start, so that the 15 read back below comes from the settings and not
    // from a default.
    f.writeSettings({"Interval=15"});
    f.start();
    // Qt owns the interface it returns, so the test must not delete it.
    QAccessibleInterface* spin = QAccessible::queryAccessibleInterface(f.form2().SpinEdit1());
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    EXPECT_EQ(spin->text(QAccessible::Name), QStringLiteral("Interval (min)"));
    EXPECT_EQ(spin->text(QAccessible::Value), QStringLiteral("15"));
    QAccessibleValueInterface* value = spin->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 15);
    EXPECT_EQ(value->minimumValue().toInt(), 1);
    EXPECT_EQ(value->maximumValue().toInt(), 120);
    // Set by the screen reader, it is the user's edit.
    value->setCurrentValue(30);
    // The new value has to reach the main window as well as the text that is read out, not just
    // the spin box itself.
    EXPECT_EQ(f.window().intervalValue(), 30);
    EXPECT_EQ(spin->text(QAccessible::Value), QStringLiteral("30"));
}

}  // namespace
}  // namespace thermo::testing
