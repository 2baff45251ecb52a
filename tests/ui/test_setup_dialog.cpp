// The Setup dialog: opening it stops measuring, closing it restarts measuring
// exactly when the CRC field reads "OK"; the port choices, Browse and the
// interval field.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "state/rom_code_text.h"
#include "tests/ui/program_fixture.h"

namespace thermo::testing {
namespace {

// The dialog runs inside MSetup1's trigger, so the test looks at three moments: while it is modal,
// at the signal that switches the timer on again, and after the trigger has returned.
TEST(SetupDialog, ClosingWithADeviceRestartsACycleAndTheFileIsDueAFullIntervalLater) {
    ProgramFixture f;
    f.writeSettings({"COM port=1", "Interval=1", "UI-View Path=" + f.weatherPath()});
    f.start();
    ASSERT_TRUE(f.program->timer().isActive());
    // Seven ticks give both values something to lose: phase 2 and count 7 differ from the 0
    // expected after the close, so a reset that did not happen would show.
    f.tick(7);  // in the middle of a cycle, some way into the interval
    ASSERT_EQ(f.program->cycle().CyclePhase(), 2);
    ASSERT_EQ(f.program->cycle().TickCount(), 7);

    // What the timer's switch finds the other elements at: the phase reset
    // before it, the count, colour and check mark after it.
    struct AtSwitch {
        int phase, count;
        PanelColour colour;
        bool checked;
    };
    std::vector<AtSwitch> switchedOn;
    // With no context object the lambda runs directly inside the signal, so the values it copies
    // are those of that moment. Looking after trigger() has returned would show just the final
    // state, not the order of the steps.
    QObject::connect(&f.window(), &WindowState::timer1Switched, [&](bool on) {
        if (on)
            switchedOn.push_back({f.program->cycle().CyclePhase(), f.program->cycle().TickCount(),
                                  f.window().panelColour(), f.window().startChecked()});
    });

    // Set from inside the lambda. If the lambda did not run, its expectations would be skipped
    // without a failure, and the assertion on this flag after the trigger catches that.
    bool modal = false;
    // Handed over before the trigger, since the trigger does not return until the modal dialog has
    // closed.
    whileModal([&] {
        modal = QApplication::activeModalWidget() == &f.form2();
        EXPECT_FALSE(f.program->timer().isActive());
        EXPECT_EQ(f.window().panelColour(), PanelColour::Yellow);
        EXPECT_FALSE(f.form1().MStart1()->isChecked());
        EXPECT_EQ(f.form2().ECRC()->text(), QStringLiteral("OK"));
    });
    f.form1().MSetup1()->trigger();
    ASSERT_TRUE(modal);
    EXPECT_FALSE(f.form2().isVisible());

    // Exactly one switch-on: a second would mean the cycle was started twice. The assertion also
    // guards the [0] below.
    ASSERT_EQ(switchedOn.size(), 1u);
    EXPECT_EQ(switchedOn[0].phase, 0);
    // The 7 ticks counted before the dialog are still there while the phase is already 0, so the
    // phase is reset before the timer starts and the count after it.
    EXPECT_EQ(switchedOn[0].count, 7);
    EXPECT_EQ(switchedOn[0].colour, PanelColour::Yellow);
    EXPECT_FALSE(switchedOn[0].checked);
    EXPECT_TRUE(f.program->timer().isActive());
    EXPECT_EQ(f.program->cycle().CyclePhase(), 0);
    // The count has to be 0 for a full interval to follow. Had it kept its 7, tick 300 would come
    // after 293 more ticks, and the check after 299 would already find the file.
    EXPECT_EQ(f.program->cycle().TickCount(), 0);
    EXPECT_EQ(f.window().panelColour(), PanelColour::ButtonFace);
    EXPECT_TRUE(f.form1().MStart1()->isChecked());

    // One minute is 300 ticks; the reading step of tick 300 writes it.
    f.tick(299);
    EXPECT_FALSE(std::filesystem::exists(f.weatherPath()));
    f.tick();
    EXPECT_TRUE(std::filesystem::exists(f.weatherPath()));
}

// One way of having no usable sensor. The arrange function runs on a fixture that has not started
// yet, so start-up itself meets the fault; crc is the text the CRC field then shows.
struct NoDeviceCase {
    const char* name;
    std::function<void(ProgramFixture&)> arrange;
    const char* crc;
};
// GoogleTest finds this overload through the type's namespace and prints the case's name in
// failure messages, instead of the bytes of the struct.
void PrintTo(const NoDeviceCase& c, std::ostream* os) { *os << c.name; }

// Carries just the parameter. The ProgramFixture is made in the test body, where the case can
// change it before start().
class SetupWithoutDevice : public ::testing::TestWithParam<NoDeviceCase> {};

TEST_P(SetupWithoutDevice, ClosingLeavesMeasuringStoppedAndThePanelYellow) {
    ProgramFixture f;
    // Must come before start(): the bus faults and the saved port are what start-up is to find.
    GetParam().arrange(f);
    f.start();
    // The precondition of the test: with a text other than "OK" in this field, closing the dialog
    // must not restart measuring.
    ASSERT_EQ(f.window().ecrc(), QString::fromLatin1(GetParam().crc));
    // Nothing to do while the dialog is open; opening and closing it is the whole action.
    whileModal([] {});
    f.program->MSetup1Click();
    EXPECT_FALSE(f.program->timer().isActive());
    EXPECT_EQ(f.window().panelColour(), PanelColour::Yellow);
    // The window state could say Yellow without the widget having been repainted, so the colour in
    // the panel's own palette is checked too.
    EXPECT_EQ(f.form1().Panel3()->palette().color(QPalette::Window),
              TForm1::colourOf(PanelColour::Yellow));
    EXPECT_FALSE(f.window().startChecked());
}

// An empty CRC text stands for no ROM code read, either because no sensor answers or because port
// 0 means none was chosen; "FAIL" stands for a code that was read with a wrong checksum. The last
// lambda turns the case names into test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Devices, SetupWithoutDevice,
    ::testing::Values(
        NoDeviceCase{"NoSensor", [](ProgramFixture& f) { f.bus.faults().noSensor = true; }, ""},
        NoDeviceCase{"BadRomCrc", [](ProgramFixture& f) { f.bus.sensor().setCorruptRomCrc(true); },
                     "FAIL"},
        NoDeviceCase{"NoPortSaved", [](ProgramFixture& f) { f.writeSettings({"COM port=0"}); },
                     ""}),
    [](const auto& param) { return std::string(param.param.name); });

// The decision to restart rests on the CRC text alone. A failed change of port leaves the old "OK"
// standing, so the timer runs again after the close although no port is open, and the ticks bring
// placeholders instead of readings.
TEST(SetupDialog, APortThatFailsToOpenThenCloseWithOkStillShownMeasuresNothing) {
    ProgramFixture f;
    // Free before start(), so that the program finds the port and enables its choice; a disabled
    // button would ignore the click below.
    f.port.setAvailability("COM2", SimulatedPort::Availability::Free);
    f.start();
    ASSERT_EQ(f.window().ecrc(), QStringLiteral("OK"));
    ASSERT_TRUE(f.form2().RadioButton(2)->isEnabled());

    whileModal([&] {
        // Taken by another program between the probe and the click.
        f.port.setAvailability("COM2", SimulatedPort::Availability::Busy);
        QTest::mouseClick(f.form2().RadioButton(2), Qt::LeftButton);
        // A failed assertion here leaves just the lambda, not the test, but it does keep the next
        // line from indexing an empty list.
        ASSERT_EQ(f.boxes.shown.size(), 1u);
        EXPECT_EQ(f.boxes.shown[0].text, QStringLiteral("Port COM2 is not available."));
        // Neither choice stays checked: the new port did not open, and the old one is not taken up
        // again.
        EXPECT_FALSE(f.form2().RadioButton(1)->isChecked());
        EXPECT_FALSE(f.form2().RadioButton(2)->isChecked());
        EXPECT_EQ(f.form2().ECRC()->text(), QStringLiteral("OK"));
    });
    f.program->MSetup1Click();

    // The port used before was given up for the attempt on COM2 and is not reopened, hence port
    // number 0.
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_EQ(f.state().CurrentPort, 0);
    EXPECT_TRUE(f.program->timer().isActive());
    // Checked but disabled: the menu item shows the running timer, yet with no port it cannot be
    // clicked.
    EXPECT_TRUE(f.form1().MStart1()->isChecked());
    EXPECT_FALSE(f.form1().MStart1()->isEnabled());
    // One tick is enough to show that the restarted cycle copes with a closed port: the cells hold
    // dashes and a dot, not the last temperature.
    f.tick();
    EXPECT_EQ(f.cells(), (QStringList{"", "-", "-", ".", "-"}));
    EXPECT_EQ(f.form1().TEd(1)->text(), QStringLiteral("-"));
}

TEST(SetupDialog, ClickingAnotherPortOpensItAndLeavesMeasuringPausedUntilTheClose) {
    ProgramFixture f;
    f.port.setAvailability("COM2", SimulatedPort::Availability::Free);
    f.start();
    whileModal([&] {
        QTest::mouseClick(f.form2().RadioButton(2), Qt::LeftButton);
        EXPECT_TRUE(f.boxes.shown.empty());
        EXPECT_EQ(f.port.openName(), "COM2");
        EXPECT_TRUE(f.form2().RadioButton(2)->isChecked());
        EXPECT_FALSE(f.form2().RadioButton(1)->isChecked());
        // The new port is open and its choice checked, but the timer waits for the dialog to
        // close, as it does without a change of port.
        EXPECT_FALSE(f.program->timer().isActive());
        // A click on the checked choice opens its port anew (a swapped
        // adapter, an edited [Ports] line), and it stays the one checked.
        const int opens = f.port.counters().opens;
        // The open port's name is COM2 before and after this click, so the name cannot show that
        // anything happened; the counter of opens, one higher, can.
        QTest::mouseClick(f.form2().RadioButton(2), Qt::LeftButton);
        EXPECT_EQ(f.port.counters().opens, opens + 1);
        EXPECT_EQ(f.port.openName(), "COM2");
        EXPECT_TRUE(f.form2().RadioButton(2)->isChecked());
        EXPECT_TRUE(f.form2().RadioButton(2)->isEnabled());
        EXPECT_TRUE(f.boxes.shown.empty());
        EXPECT_FALSE(f.program->timer().isActive());
    });
    f.program->MSetup1Click();
    EXPECT_TRUE(f.program->timer().isActive());
    EXPECT_EQ(f.window().panelColour(), PanelColour::ButtonFace);
}

// A plain QDialog closes on Escape and passes Enter to a default button. Here neither key may do
// so, since closing the dialog is what restarts measuring.
TEST(SetupDialog, EscapeAndEnterDoNotCloseIt) {
    ProgramFixture f;
    f.start();
    bool stillOpen = false;
    whileModal([&] {
        QTest::keyClick(&f.form2(), Qt::Key_Escape);
        QTest::keyClick(f.form2().Edit1(), Qt::Key_Return);
        // Read inside the lambda: once MSetup1Click has returned, the dialog is closed in either
        // case.
        stillOpen = f.form2().isVisible();
    });
    f.program->MSetup1Click();
    EXPECT_TRUE(stillOpen);
    // Enter in the path field must not press Browse either, which would have left a request here.
    EXPECT_TRUE(f.browseRequests.empty());
}

// The answer has three forms: nullopt for a cancelled dialog, an empty string for an answer
// without a name, and a name. The first two must leave the path as it was.
struct BrowseCase {
    const char* name;
    std::optional<QString> answer;
    QString expected;  // Edit1 afterwards
};
void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.name; }

class Browse : public ::testing::TestWithParam<BrowseCase> {};

TEST_P(Browse, OpensTheSaveDialogOnTheCurrentTextAndTakesOnlyAnAcceptedName) {
    ProgramFixture f;
    f.writeSettings({"UI-View Path=/data/uiview/wx.txt"});
    f.start();
    // Set before the click, because the click runs the whole exchange with the file dialog before
    // it returns.
    f.browseAnswer = GetParam().answer;
    QTest::mouseClick(f.form2().Button1(), Qt::LeftButton);

    ASSERT_EQ(f.browseRequests.size(), 1u);
    const SaveFileRequest& request = f.browseRequests[0];
    EXPECT_EQ(request.parent, &f.form2());
    EXPECT_EQ(request.fileName, QStringLiteral("/data/uiview/wx.txt"));
    EXPECT_EQ(request.filter, QStringLiteral("Text files (*.txt);;All files (*)"));
    EXPECT_EQ(request.selectedFilter, QStringLiteral("Text files (*.txt)"));
    // Picking a file that already exists raises no question about overwriting it.
    EXPECT_TRUE(request.options.testFlag(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(f.form2().Edit1()->text(), GetParam().expected);
    // The field and the window state must agree, whichever of the two a later reader takes the
    // path from.
    EXPECT_EQ(f.window().outputPath(), GetParam().expected);
}

// A relative name is resolved against the working directory: run in /tmp, "wx.txt" becomes
// "/tmp/wx.txt". The expected value is worked out when the cases are made, so the working
// directory must not change before the test runs. No extension is added to a name that lacks one.
INSTANTIATE_TEST_SUITE_P(
    Answers, Browse,
    ::testing::Values(BrowseCase{"Cancel", std::nullopt, QStringLiteral("/data/uiview/wx.txt")},
                      BrowseCase{"EmptyAnswer", QString(), QStringLiteral("/data/uiview/wx.txt")},
                      BrowseCase{"NameWithoutExtensionKeptAsIs", QStringLiteral("/srv/wx/report"),
                                 QStringLiteral("/srv/wx/report")},
                      BrowseCase{"RelativeNameMadeFull", QStringLiteral("wx.txt"),
                                 QDir::current().absoluteFilePath(QStringLiteral("wx.txt"))}),
    [](const auto& param) { return std::string(param.param.name); });

// The path follows the typing itself; neither Enter nor a loss of focus is needed to commit it.
// The space in the name must survive.
TEST(SetupDialog, TypingTheOutputPathSetsIt) {
    ProgramFixture f;
    f.start();
    QTest::keyClicks(f.form2().Edit1(), QStringLiteral("/tmp/a b.txt"));
    EXPECT_EQ(f.window().outputPath(), QStringLiteral("/tmp/a b.txt"));
}

TEST(SetupDialog, DeviceFieldsAreReadOnly) {
    ProgramFixture f;
    f.start();
    for (QLineEdit* field : {f.form2().EID(), f.form2().ESNum(), f.form2().ECRC()}) {
        EXPECT_TRUE(field->isReadOnly());
        // isReadOnly() states the setting; typing shows its effect. For the CRC field it matters
        // most, as its "OK" decides whether closing restarts measuring.
        QTest::keyClicks(field, QStringLiteral("x"));
    }
    EXPECT_EQ(f.window().ecrc(), QStringLiteral("OK"));
    EXPECT_EQ(f.form2().ECRC()->text(), QStringLiteral("OK"));
}

TEST(SetupDialog, TabVisitsOnlyTheCheckedPortChoice) {
    ProgramFixture f;
    f.port.setAvailability("COM3", SimulatedPort::Availability::Free);
    f.start();
    // Walks the Tab order once from EID and returns the names of the stops. It shows and hides the
    // dialog itself, so it can be repeated after the port choice has changed.
    auto tabRound = [&] {
        f.form2().show();
        QApplication::setActiveWindow(&f.form2());
        // Key focus needs an active window; without the wait the first stop could be read before
        // the focus has arrived.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f.form2()));
        f.form2().EID()->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // The longest round expected has 8 stops. The limit of 12 leaves room for surplus ones to
        // show in the list, and ends the loop if Tab does not come back to EID.
        for (int i = 0; i < 12; ++i) {
            QWidget* now = QApplication::focusWidget();
            visited << (now ? now->objectName() : QStringLiteral("<none>"));
            QTest::keyClick(now, Qt::Key_Tab);
            if (QApplication::focusWidget() == f.form2().EID()) break;
        }
        f.form2().hide();
        return visited;
    };
    EXPECT_EQ(tabRound(), (QStringList{"EID", "ESNum", "ECRC", "Edit1", "Button1", "RadioButton1",
                                       "SpinEdit1", "AutostartBox"}));
    // The check moves from choice 1 to choice 3, and the stop moves with it; the number of stops
    // stays 8.
    f.program->ports().SelectPort(3);
    EXPECT_EQ(tabRound(), (QStringList{"EID", "ESNum", "ECRC", "Edit1", "Button1", "RadioButton3",
                                       "SpinEdit1", "AutostartBox"}));
    // Port 0 leaves no choice checked, so the group drops out of the round and 7 stops remain.
    f.program->ports().SelectPort(0);
    EXPECT_EQ(tabRound(), (QStringList{"EID", "ESNum", "ECRC", "Edit1", "Button1", "SpinEdit1",
                                       "AutostartBox"}));
}

TEST(SetupDialog, PortChoicesShowWhereTheyLead) {
    ProgramFixture f;
    f.start();
    f.form2().show();
    EXPECT_EQ(f.form2().RadioButton(2)->toolTip(), QStringLiteral("COM2 = /dev/sim-COM2"));
    f.form2().hide();
}

// The interval field.

// Replaces the interval field's text by typing, as the user would.
QLineEdit* retypeInterval(ProgramFixture& f, const QString& text) {
    QLineEdit* edit = f.form2().SpinEdit1()->edit();
    edit->selectAll();
    // Deletes the selection with a key. With an empty text nothing is typed afterwards, so this
    // key alone is what empties the field.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    return edit;
}

// The text typed, the arrow clicked, and the text expected in both the field and the window state.
struct ArrowCase {
    const char* name;
    QString typed;
    bool up;
    QString expected;
};
void PrintTo(const ArrowCase& c, std::ostream* os) { *os << c.name; }

class SpinArrows : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(SpinArrows, StepFromTheFieldsValue) {
    ProgramFixture f;
    f.start();
    QLineEdit* edit = retypeInterval(f, GetParam().typed);
    // Typing alone corrects nothing, so the arrow really starts from the odd text, be it "-",
    // "999" or empty.
    ASSERT_EQ(f.window().interval().text(), GetParam().typed);
    QToolButton* arrow =
        GetParam().up ? f.form2().SpinEdit1()->upButton() : f.form2().SpinEdit1()->downButton();
    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_EQ(edit->text(), GetParam().expected);
    EXPECT_EQ(f.window().interval().text(), GetParam().expected);
}

// A text that is no whole number counts as 1: "-" goes up to 2, and down to 0, which is pulled
// back to 1. The step comes before the limits: 0 + 1 gives 1, where limiting first would give 2;
// 999 + 1 = 1000 is cut to 120.
INSTANTIATE_TEST_SUITE_P(Texts, SpinArrows,
                         ::testing::Values(ArrowCase{"LoneMinusUp", "-", true, "2"},
                                           ArrowCase{"EmptyUp", "", true, "2"},
                                           ArrowCase{"DecimalUp", "1.5", true, "2"},
                                           ArrowCase{"LoneMinusDown", "-", false, "1"},
                                           ArrowCase{"ZeroUp", "0", true, "1"},
                                           ArrowCase{"TooBigUp", "999", true, "120"},
                                           ArrowCase{"TopUp", "120", true, "120"},
                                           ArrowCase{"MiddleDown", "15", false, "14"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SpinEdit, ArrowsRepeatAfter400msThenEvery100msAndUpDownKeysStep) {
    ProgramFixture f;
    f.start();
    SpinEditWidget* spin = f.form2().SpinEdit1();
    for (QToolButton* arrow : {spin->upButton(), spin->downButton()}) {
        EXPECT_TRUE(arrow->autoRepeat());
        EXPECT_EQ(arrow->autoRepeatDelay(), 400);
        EXPECT_EQ(arrow->autoRepeatInterval(), 100);
        // The arrows take no focus, so a click on them does not make the field lose it and have
        // its text corrected before the step.
        EXPECT_EQ(arrow->focusPolicy(), Qt::NoFocus);
    }
    ASSERT_EQ(spin->edit()->text(), QStringLiteral("15"));

    // The step comes with the press; the release adds none.
    QTest::mousePress(spin->upButton(), Qt::LeftButton);
    EXPECT_EQ(f.window().intervalValue(), 16);
    QTest::mouseRelease(spin->upButton(), Qt::LeftButton);
    EXPECT_EQ(f.window().intervalValue(), 16);
    // Held, it goes on stepping until released.
    QTest::mousePress(spin->downButton(), Qt::LeftButton);
    EXPECT_EQ(f.window().intervalValue(), 15);
    // The press made 15, so 13 takes two repeats, due about 400 and 500 ms after it. The long
    // timeout is for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(f.window().intervalValue() <= 13, 10000);
    QTest::mouseRelease(spin->downButton(), Qt::LeftButton);
    // More repeats may have come before the release, so the value is read here instead of being
    // taken as 13.
    const std::int32_t released = f.window().intervalValue();
    // Three times the repeat interval: an arrow still stepping would have changed the value by
    // now.
    QTest::qWait(300);
    EXPECT_EQ(f.window().intervalValue(), released);
    // Back to a known value after the uncertain number of repeats; the keys then go 15, 16, 17 and
    // down to 16.
    f.window().setIntervalValue(15);

    QTest::keyClick(spin->edit(), Qt::Key_Up);
    QTest::keyClick(spin->edit(), Qt::Key_Up);
    EXPECT_EQ(spin->edit()->text(), QStringLiteral("17"));
    QTest::keyClick(spin->edit(), Qt::Key_Down);
    EXPECT_EQ(f.window().intervalValue(), 16);
}

TEST(SpinEdit, TypingLetsInDigitsSignsAndTheSeparatorAndBeepsAtTheRest) {
    ProgramFixture f;
    f.start();
    SpinEditWidget* spin = f.form2().SpinEdit1();
    int beeps = 0;
    // Counts the beeps instead of sounding them, so a refused key can be told from one that was
    // merely lost.
    spin->setBeep([&] { ++beeps; });
    QLineEdit* edit = spin->edit();
    edit->clear();
    f.window().setIntervalText(QString());

    struct Key {
        char typed;
        bool accepted;
    };
    // The separator depends on the locale, a point in English and a comma in German, so it is not
    // written out.
    const QChar point = QLocale().decimalPoint().at(0);
    for (const Key key : {Key{'a', false}, Key{'-', true}, Key{' ', false}, Key{'x', false}}) {
        const int before = beeps;
        const QString text = edit->text();
        QTest::keyClick(edit, key.typed);
        EXPECT_EQ(edit->text() != text, key.accepted) << key.typed;
        // Either the text changes or there is one beep, but not both.
        EXPECT_EQ(beeps - before, key.accepted ? 0 : 1) << key.typed;
    }
    EXPECT_EQ(edit->text(), QStringLiteral("-"));
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("+1") + point);
    EXPECT_EQ(edit->text(), QStringLiteral("+1") + point);
    // Still the 3 beeps for "a", the space and "x"; the sign, the digit and the separator added
    // none.
    EXPECT_EQ(beeps, 3);

    // Enter is refused too; the field holds at most three characters.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(beeps, 4);
    edit->clear();
    // The length limit cuts the fourth digit, and the window state gets the shortened text as
    // well.
    QTest::keyClicks(edit, QStringLiteral("1234"));
    EXPECT_EQ(edit->text(), QStringLiteral("123"));
    EXPECT_EQ(f.window().interval().text(), QStringLiteral("123"));
}

// The filter works on typed keys, not on the text: "a" typed is refused with a beep, but pasted it
// stays. The value then falls back to 1, as for other texts that are no number.
TEST(SpinEdit, PastedTextIsNotFiltered) {
    ProgramFixture f;
    f.start();
    QLineEdit* edit = f.form2().SpinEdit1()->edit();
    int beeps = 0;
    f.form2().SpinEdit1()->setBeep([&] { ++beeps; });
    edit->clear();
    QApplication::clipboard()->setText(QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    EXPECT_EQ(f.window().interval().text(), QStringLiteral("ab"));
    EXPECT_EQ(f.window().intervalValue(), 1);
    EXPECT_EQ(beeps, 0);
}

// The reason is that of the focus event, and it decides whether the field counts as left.
struct FocusCase {
    const char* name;
    QString typed;
    Qt::FocusReason reason;
    QString expected;
};
void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

class SpinFocusLoss : public ::testing::TestWithParam<FocusCase> {};

TEST_P(SpinFocusLoss, LeavingForAnotherControlPullsANumberIntoRange) {
    ProgramFixture f;
    f.start();
    QLineEdit* edit = retypeInterval(f, GetParam().typed);
    // Sent by hand, because a real change of focus would need an active window and would not let
    // the case choose the reason. sendEvent() delivers at once, so the event may live on the
    // stack.
    QFocusEvent out(QEvent::FocusOut, GetParam().reason);
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(edit->text(), GetParam().expected);
    EXPECT_EQ(f.window().interval().text(), GetParam().expected);
}

// The limits are 1 and 120, so 0 and -5 become 1 and 999 becomes 120. A lone "-" is no number and
// is left as it stands. For the last two reasons even numbers out of range are kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, SpinFocusLoss,
    ::testing::Values(FocusCase{"ZeroBecomesOne", "0", Qt::TabFocusReason, "1"},
                      FocusCase{"TooBigBecomes120", "999", Qt::MouseFocusReason, "120"},
                      FocusCase{"NegativeBecomesOne", "-5", Qt::BacktabFocusReason, "1"},
                      FocusCase{"LoneMinusStays", "-", Qt::TabFocusReason, "-"},
                      FocusCase{"InRangeStays", "42", Qt::TabFocusReason, "42"},
                      // Another window or the field's own menu: still in it.
                      FocusCase{"WindowSwitchKeeps", "999", Qt::ActiveWindowFocusReason, "999"},
                      FocusCase{"ContextMenuKeeps", "0", Qt::PopupFocusReason, "0"}),
    [](const auto& param) { return std::string(param.param.name); });

// Leaving through the menu sends the field no loss of focus, so the correction to 120 does not run
// and 999 reaches the settings file.
TEST(SpinEdit, ANumberNeverCommittedIsSavedAsTyped) {
    ProgramFixture f;
    f.start();
    retypeInterval(f, QStringLiteral("999"));
    f.form1().MExit1()->trigger();
    EXPECT_EQ(f.savedInteger("Interval"), 999);
}

}  // namespace
}  // namespace thermo::testing

namespace thermo::testing {
namespace {

// Two sensors on the simulated bus: Setup lists both with their readings;
// picking the second in the list puts it in the window at once and into the
// settings file, a name typed there goes into [Sensors], and the device
// fields follow the pick.
TEST(SetupDialog, TwoSensorsListedPickedAndNamedInPlace) {
    ProgramFixture f;
    // Added before start(), so that the start-up search finds two sensors.
    ASSERT_NE(f.bus.addSensor(), nullptr);
    f.writeSettings({"COM port=1", "Interval=1"});
    f.start();
    ASSERT_EQ(f.window().status().sensors.size(), 2u);
    // Long enough for both sensors to have been read, as the rows below must show, while the
    // window still shows just the first.
    f.tick(10);
    const RomCode first = f.window().status().sensors[0].rom;
    const RomCode second = f.window().status().sensors[1].rom;
    // The pick below must be a change, so the window has to start on the other sensor.
    ASSERT_EQ(f.window().status().rom, first) << "the first in ROM order, with no setting";
    ASSERT_TRUE(f.window().status().shown);

    SensorList& list = *f.form2().sensorList();
    EXPECT_FALSE(list.isHidden());
    EXPECT_FALSE(list.searchButton()->isHidden()) << "the program answers Search again";
    ASSERT_EQ(list.table()->rowCount(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_NE(list.table()->item(row, SensorList::Reading)->text(),
                  QStringLiteral("no reading"));

    // Setting the check mark on the item raises the table's change signal, as a click would. The
    // results are checked without running the event loop, so the pick takes effect inside this
    // call.
    list.table()->item(1, SensorList::Window)->setCheckState(Qt::Checked);
    EXPECT_EQ(f.window().status().rom, second);
    EXPECT_EQ(f.form2().ESNum()->text(), serialNumberText(second));
    EXPECT_EQ(ini::readString(f.settingsPath(), "General", "Sensor", ""),
              romDigitsText(second).toStdString());
    list.table()->item(1, SensorList::Name)->setText(QStringLiteral("Cellar"));
    EXPECT_EQ(ini::readString(f.settingsPath(), "Sensors", romDigitsText(second).toStdString(), ""),
              "Cellar");
    // Naming a sensor changes an item of the same table, and must not be taken for a new pick or
    // undo the old one.
    EXPECT_EQ(list.table()->item(1, SensorList::Window)->checkState(), Qt::Checked);
    // For a look at it: THERMO_SETUP_PNG=/tmp/setup.png
    if (const QByteArray png = qgetenv("THERMO_SETUP_PNG"); !png.isEmpty()) {
        f.form2().show();
        QApplication::processEvents();
        EXPECT_TRUE(f.form2().grab().save(QString::fromLocal8Bit(png)));
        f.form2().hide();
    }

    // The window shows the second sensor's readings from its next one.
    f.tick(10);
    ASSERT_TRUE(f.window().status().shown);
    // The reading carries the code of its sensor, which tells a new reading of the second from one
    // left over from the first.
    EXPECT_EQ(f.window().status().shown->sensor, second);
    EXPECT_TRUE(f.boxes.shown.empty());
}

}  // namespace
}  // namespace thermo::testing
