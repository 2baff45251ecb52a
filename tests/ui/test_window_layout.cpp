// Where every control of the three windows sits, how it looks, and the
// adapter circuit window's two pictures.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "tests/ui/program_fixture.h"

namespace thermo::testing {
namespace {

// Compares the three built windows with fixed tables of positions, texts, fonts, colours and
// window flags, then works the adapter circuit window by mouse and keyboard. The layout tests only
// call create(), so they see the controls as first built. The tests that press buttons call
// start() and open the window through MInterface1Click. Their checks are handed to whileModal
// before that call, because they have to run while the window is open, and they close it
// themselves so that the call can return.
struct Placed {
    QWidget* widget;
    QRect geometry;
};

// A widget's geometry is relative to its parent, so a row for an inner control leaves out its
// container's offset. A null widget ends this helper only: the table's later rows go unchecked,
// but the calling test carries on.
void expectPlaced(const std::vector<Placed>& table) {
    for (const Placed& p : table) {
        ASSERT_NE(p.widget, nullptr);
        EXPECT_EQ(p.widget->geometry(), p.geometry) << p.widget->objectName().toStdString();
    }
}

TEST(Layout, ThermometerWindow) {
    ProgramFixture f;
    f.create();
    TForm1& w = f.form1();
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    // A window of its own with a taskbar entry, not a tool window.
    EXPECT_TRUE(w.isWindow());
    // isWindow() is true of a tool window as well, so the type needs a check of its own.
    EXPECT_NE(w.windowType(), Qt::Tool);
    EXPECT_EQ(w.client()->size(), QSize(148, 60));
    // Equal minimum, maximum and current sizes mean that the window cannot be resized.
    EXPECT_EQ(w.size(), w.minimumSize());
    EXPECT_EQ(w.size(), w.maximumSize());
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row below the
    // caption bar: the client area starts there with no gap or overlap.
    EXPECT_EQ(w.client()->mapTo(&w, QPoint(0, 0)).y(), w.captionBar()->geometry().bottom() + 1);

    expectPlaced({{w.Panel3(), {0, 0, 148, 60}},
                  {w.Panel2(), {9, 9, 113, 42}},
                  {w.panel2Client(), {2, 2, 109, 38}},
                  {w.TEd(0), {9, 2, 17, 35}},
                  {w.TEd(1), {28, 2, 17, 35}},
                  {w.TEd(2), {47, 2, 18, 35}},
                  {w.TEd(3), {67, 2, 8, 35}},
                  {w.TEd(4), {78, 2, 17, 35}},
                  {w.Label4(), {126, 10, 17, 18}}});
    EXPECT_EQ(w.Panel3()->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(w.Panel2()->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(w.Panel2()->palette().color(QPalette::Window), QColor(Qt::white));

    for (int i = 0; i < 5; ++i) {
        QLabel* cell = w.TEd(i);
        EXPECT_EQ(cell->font().pixelSize(), 29);
        EXPECT_TRUE(cell->font().bold());
        EXPECT_EQ(cell->alignment(), Qt::AlignCenter);
        EXPECT_EQ(cell->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_EQ(cell->palette().color(QPalette::Window), QColor(Qt::white));
    }
    // One character per cell, the decimal point having the narrow fourth cell to itself. Before
    // any reading they spell 0.0, with the two leading cells empty instead of holding spaces.
    EXPECT_EQ((QStringList{w.TEd(0)->text(), w.TEd(1)->text(), w.TEd(2)->text(), w.TEd(3)->text(),
                           w.TEd(4)->text()}),
              (QStringList{"", "", "0", ".", "0"}));
    EXPECT_EQ(w.Label4()->text(), QStringLiteral("°C"));
    EXPECT_EQ(w.Label4()->font().pixelSize(), 15);
    EXPECT_TRUE(w.Label4()->font().bold());
    EXPECT_EQ(w.Label4()->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_EQ(w.Label4()->palette().color(QPalette::Window), QColor(255, 255, 0));
    EXPECT_EQ(w.Panel3()->palette().color(QPalette::Window), QColor(255, 255, 0));
    EXPECT_EQ(w.font().pixelSize(), 11);

    EXPECT_EQ(w.captionBar()->caption(), QStringLiteral("DS18B20"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("DS18B20"));
    EXPECT_EQ(w.pos(), QPoint(276, 155));
}

TEST(Layout, SetupDialog) {
    ProgramFixture f;
    f.create();
    TForm2& d = f.form2();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Setup"));
    // The designed 176 pixels and a row for "Start at login".
    EXPECT_EQ(d.size(), QSize(393, 196));
    EXPECT_EQ(d.pos(), QPoint(239, 254));
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    EXPECT_NE(d.minimumSize(), d.maximumSize());  // an ordinary, resizable frame

    expectPlaced({{d.GroupBox2(), {16, 8, 97, 105}},
                  {d.RadioButton(1), {8, 16, 70, 17}},
                  {d.RadioButton(2), {8, 37, 70, 17}},
                  {d.RadioButton(3), {8, 59, 70, 17}},
                  {d.RadioButton(4), {8, 80, 70, 17}},
                  {d.GroupBox1(), {120, 8, 257, 105}},
                  {d.EID(), {93, 17, 148, 21}},
                  {d.ESNum(), {93, 44, 148, 21}},
                  {d.ECRC(), {93, 70, 148, 21}},
                  {d.Edit1(), {16, 136, 209, 21}},
                  {d.Button1(), {248, 136, 57, 25}},
                  {d.SpinEdit1(), {328, 136, 49, 22}},
                  {d.autostartBox(), {16, 168, 220, 19}}});
    // Labels are compared by position and text alone. Their sizes are not pinned to numbers; the
    // checks after the table only limit how far right they may reach.
    struct LabelAt {
        QLabel* label;
        QPoint at;
        const char* text;
    };
    for (const LabelAt& l :
         {LabelAt{d.Label2(), {17, 21}, "Device ID :"},
          LabelAt{d.Label5(), {17, 49}, "Serial number :"}, LabelAt{d.Label6(), {17, 74}, "CRC :"},
          LabelAt{d.Label1(), {16, 120}, "Output file for UI-View"},
          LabelAt{d.Label3(), {328, 120}, "Interval (min)"}}) {
        EXPECT_EQ(l.label->pos(), l.at) << l.text;
        EXPECT_EQ(l.label->text(), QString::fromLatin1(l.text));
    }
    // The labels beside the device fields end before the fields begin, and
    // the interval's label stays inside the dialog.
    for (QLabel* label : {d.Label2(), d.Label5(), d.Label6()})
        EXPECT_LT(label->geometry().right(), d.EID()->x()) << label->text().toStdString();
    EXPECT_LE(d.Label3()->geometry().right(), d.width());

    EXPECT_EQ(d.GroupBox2()->title(), QStringLiteral(" COM selection "));
    EXPECT_EQ(d.GroupBox1()->title(), QStringLiteral(" DS18B20 Parameters "));
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(d.RadioButton(k)->text(), QStringLiteral("COM %1").arg(k));
    EXPECT_EQ(d.EID()->text(), QStringLiteral("FFH"));
    EXPECT_EQ(d.ESNum()->text(), QStringLiteral("FFFFFFFFFFFFH"));
    EXPECT_EQ(d.ECRC()->text(), QStringLiteral("FAIL"));
    EXPECT_EQ(d.Edit1()->text(), QString());
    EXPECT_EQ(d.SpinEdit1()->edit()->text(), QStringLiteral("1"));
    // Three characters allow an interval of up to 999 to be typed.
    EXPECT_EQ(d.SpinEdit1()->edit()->maxLength(), 3);
    EXPECT_EQ(d.Button1()->text(), QStringLiteral("Browse"));
    // In a QDialog a push button is autoDefault unless told otherwise, and Enter in one of the
    // fields could then press Browse.
    EXPECT_FALSE(d.Button1()->autoDefault());

    // Resizing the frame moves nothing.
    d.resize(600, 400);
    // Two controls on the right-hand side stand for the rest; a layout that stretched or followed
    // the right edge would have moved them.
    EXPECT_EQ(d.Button1()->geometry(), QRect(248, 136, 57, 25));
    EXPECT_EQ(d.SpinEdit1()->geometry(), QRect(328, 136, 49, 22));
}

TEST(Layout, AdapterCircuitWindow) {
    ProgramFixture f;
    f.create();
    TForm3& w = f.form3();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("RS-232C Adapter Circuit"));
    EXPECT_EQ(w.size(), QSize(768, 324));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.pos(), QPoint(205, 192));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
    // Both images fill the same rectangle, the whole of Panel1's 750 by 270, so which one is seen
    // depends on visibility and stacking, not on position.
    expectPlaced({{w.Panel1(), {8, 8, 750, 270}},
                  {w.Image1(), {0, 0, 750, 270}},
                  {w.Image2(), {0, 0, 750, 270}},
                  {w.Button2(), {8, 288, 75, 25}},
                  {w.Button3(), {96, 288, 75, 25}},
                  {w.Button1(), {683, 288, 75, 25}}});
    EXPECT_EQ(w.Button2()->text(), QStringLiteral("Adapter 1"));
    EXPECT_EQ(w.Button3()->text(), QStringLiteral("Adapter 2"));
    EXPECT_EQ(w.Button1()->text(), QStringLiteral("OK"));
    // No default button: Enter presses the focused one.
    for (QPushButton* button : {w.Button1(), w.Button2(), w.Button3()}) {
        EXPECT_FALSE(button->isDefault());
        EXPECT_TRUE(button->autoDefault());
    }
    // Image2 lies on top of Image1.
    const QObjectList& stack = w.Panel1()->children();
    // Qt paints siblings in the order of the children list, so the higher index is the one on top.
    EXPECT_GT(stack.indexOf(w.Image2()), stack.indexOf(w.Image1()));
}

// The expected pixmap size equals the labels' size in the layout table, so the pictures fit
// without scaling or cropping. The null check comes first because a picture that failed to load
// would have no useful size to compare.
TEST(AdapterCircuitWindow, ShowsBothPicturesAtTheirNaturalSize) {
    ProgramFixture f;
    f.create();
    for (QLabel* image : {f.form3().Image1(), f.form3().Image2()}) {
        ASSERT_FALSE(image->pixmap().isNull()) << image->text().toStdString();
        EXPECT_EQ(image->pixmap().size(), QSize(750, 270));
    }
}

// Opens the window twice: Adapter 2 is chosen in the first showing and must still be chosen at the
// start of the second, which then goes back to Adapter 1.
TEST(AdapterCircuitWindow, ButtonsSwitchThePictureAndTheChoiceIsKeptBetweenShowings) {
    ProgramFixture f;
    f.start();
    TForm3& w = f.form3();
    // Returns the number of the picture on show and checks the buttons along the way.
    // isVisibleTo() asks whether the image would show if the panel did, so this also works while
    // the window is closed, when isVisible() would be false for both. With picture 1 on show,
    // Button2 must be disabled and Button3 enabled.
    auto shown = [&] {
        const bool one = w.Image1()->isVisibleTo(w.Panel1());
        const bool two = w.Image2()->isVisibleTo(w.Panel1());
        EXPECT_NE(one, two) << "exactly one picture is visible";
        EXPECT_EQ(w.Button2()->isEnabled(), !one) << "the visible picture's button is disabled";
        EXPECT_EQ(w.Button3()->isEnabled(), !two);
        return one ? 1 : 2;
    };
    EXPECT_EQ(shown(), 1);

    // Noted inside the modal loop and compared after it, since the focus at opening is gone once
    // the clicks begin.
    QWidget* focusAtOpen = nullptr;
    whileModal([&] {
        focusAtOpen = w.focusWidget();
        QTest::mouseClick(w.Button3(), Qt::LeftButton);
        EXPECT_EQ(shown(), 2);
        // Called directly because Button3 is disabled by now and a mouse click would not reach its
        // handler.
        w.Button3Click();  // already shown: nothing changes
        EXPECT_EQ(shown(), 2);
        QTest::keyClick(&w, Qt::Key_Escape);  // Esc presses OK
        EXPECT_FALSE(w.isVisible());
    });
    // Runs the checks above from within its modal loop and returns once Esc has closed the window.
    f.program->MInterface1Click();
    EXPECT_EQ(focusAtOpen, w.Button1());

    whileModal([&] {
        EXPECT_EQ(shown(), 2);
        EXPECT_EQ(w.focusWidget(), w.Button1());
        // OK, Adapter 1 (now enabled), then back to OK: Adapter 2 is
        // disabled and skipped.
        QTest::keyClick(w.Button1(), Qt::Key_Tab);
        EXPECT_EQ(w.focusWidget(), w.Button2());
        QTest::keyClick(w.Button2(), Qt::Key_Tab);
        EXPECT_EQ(w.focusWidget(), w.Button1());
        QTest::mouseClick(w.Button2(), Qt::LeftButton);
        EXPECT_EQ(shown(), 1);
        QTest::mouseClick(w.Button1(), Qt::LeftButton);
    });
    f.program->MInterface1Click();
    EXPECT_FALSE(w.isVisible());
    // Closing with OK keeps the last choice too, here Adapter 1.
    EXPECT_EQ(shown(), 1);
}

TEST(AdapterCircuitWindow, EnterPressesTheFocusedButtonAndEscPressesOk) {
    ProgramFixture f;
    f.start();
    TForm3& w = f.form3();
    // Both flags start false, so the checks after the window closes also fail if the steps inside
    // never got as far as setting them.
    bool openAfterEnterOnAdapter2 = false;
    bool openAfterEnterOnAdapter1 = false;
    whileModal([&] {
        // OK, then Adapter 2 (Adapter 1 is disabled while its picture shows).
        QTest::keyClick(w.Button1(), Qt::Key_Tab);
        ASSERT_EQ(w.focusWidget(), w.Button3());
        // Return here and Key_Enter below are different keys, the main one and the keypad's; both
        // must press the focused button.
        QTest::keyClick(w.Button3(), Qt::Key_Return);
        EXPECT_TRUE(w.Image2()->isVisibleTo(w.Panel1()));
        openAfterEnterOnAdapter2 = w.isVisible();
        // Showing picture 2 has enabled Button2, which could not take the focus while disabled.
        w.Button2()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.Button2(), Qt::Key_Enter);
        EXPECT_TRUE(w.Image1()->isVisibleTo(w.Panel1()));
        openAfterEnterOnAdapter1 = w.isVisible();
        w.Button1()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.Button1(), Qt::Key_Return);
        EXPECT_FALSE(w.isVisible());
    });
    f.program->MInterface1Click();
    EXPECT_TRUE(openAfterEnterOnAdapter2);
    EXPECT_TRUE(openAfterEnterOnAdapter1);

    // Made after the first showing, so the OK pressed there with Return is not counted. The single
    // click expected below can only come from Esc, which shows that Esc goes through the OK button
    // and does not just hide the window.
    QSignalSpy okPressed(w.Button1(), &QPushButton::clicked);
    whileModal([&] {
        // Adapter 1's picture is showing again, so Button3 is enabled and can hold the focus. That
        // makes it the button Esc would press if it acted on the focused one as Enter does.
        w.Button3()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.Button3(), Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    });
    f.program->MInterface1Click();
    EXPECT_EQ(okPressed.count(), 1);
    // Esc closed it without pressing Adapter 2.
    EXPECT_TRUE(w.Image1()->isVisibleTo(w.Panel1()));
}

}  // namespace
}  // namespace thermo::testing
