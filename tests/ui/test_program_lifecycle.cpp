// Start, shut-down and the main window's menu, on the simulated adapter.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <functional>

#include "station/signal_watcher.h"
#include "tests/ui/program_fixture.h"
#include "ui/qt_message_boxes.h"

namespace thermo::testing {
namespace {

// Goes through the start in two steps, create() and then FormShow(), to see what holds between
// them: the windows exist but are hidden until the second step.
TEST(ProgramStart, FirstStartWithoutSettingsPlacesTheWindowOnTopAndMeasuresOnCom1) {
    ProgramFixture f;
    Program& program = f.create();
    // Created hidden, the main window first.
    EXPECT_FALSE(f.form1().isVisible());
    // As children of the main window the other two are destroyed with it and stay above it on the
    // screen.
    EXPECT_EQ(f.form2().parentWidget(), &f.form1());
    EXPECT_EQ(f.form3().parentWidget(), &f.form1());

    program.FormShow();
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_EQ(f.state().ProgramDir, f.dir.path().toStdString() + "/");
    EXPECT_NE(f.state().ComChangeMsg, 0u);

    EXPECT_TRUE(f.form1().isVisible());
    EXPECT_EQ(f.form1().pos(), QPoint(221, 180));
    // The model's position must agree with the real window's, because tests further down expect it
    // to be what is saved at exit.
    EXPECT_EQ(f.window().left(), 221);
    EXPECT_EQ(f.window().top(), 180);
    EXPECT_TRUE(f.window().alwaysOnTopChecked());
    EXPECT_TRUE(f.form1().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f.form1().MAlwaysonTop1()->isChecked());
    EXPECT_EQ(f.window().intervalValue(), 15);

    EXPECT_EQ(f.port.openName(), "COM1");
    EXPECT_EQ(f.state().CurrentPort, 1);
    EXPECT_EQ(f.window().ecrc(), QStringLiteral("OK"));
    EXPECT_EQ(f.form2().EID()->text(), QStringLiteral("28H"));
    EXPECT_TRUE(f.form2().RadioButton(1)->isChecked());
    EXPECT_EQ(f.window().panelColour(), PanelColour::ButtonFace);
    EXPECT_EQ(f.form1().Panel3()->palette().color(QPalette::Window),
              TForm1::colourOf(PanelColour::ButtonFace));
    // Timer, check mark and panel colour all tell of the same state; a start that changed one
    // without the others would mislead the user.
    EXPECT_TRUE(program.timer().isActive());
    EXPECT_TRUE(f.form1().MStart1()->isChecked());
    EXPECT_TRUE(f.form1().MStart1()->isEnabled());

    // The first reading, five ticks on: the cells, and the taskbar's title
    // with the degree sign; the caption bar keeps the caption.
    f.bus.sensor().setTemperature(23.5);
    f.tick(5);
    // For 23.5 the first cell takes the tens, the second the units and the fourth the tenths.
    EXPECT_EQ(f.form1().TEd(1)->text(), QStringLiteral("2"));
    EXPECT_EQ(f.form1().TEd(2)->text(), QStringLiteral("3"));
    EXPECT_EQ(f.form1().TEd(4)->text(), QStringLiteral("5"));
    EXPECT_EQ(f.form1().windowTitle(), QStringLiteral(" 23.5°"));
    EXPECT_EQ(f.form1().windowIconText(), QStringLiteral(" 23.5°"));
    // The window's title changes with the reading, while the bar drawn inside the frameless window
    // keeps the fixed caption.
    EXPECT_EQ(f.form1().captionBar()->caption(), f.window().windowCaption());
    EXPECT_EQ(f.window().windowCaption(), QStringLiteral("DS18B20"));
}

TEST(ProgramStart, SavedSettingsPlaceTheWindowAndAPortOfZeroOpensNothing) {
    ProgramFixture f;
    // The values differ from those of a first start, 221, 180, 15 and on top, so a setting that
    // was not read would show.
    f.writeSettings({"Left=300", "Top=40", "COM port=0", "Interval=7", "On Top=0",
                     "UI-View Path=/tmp/somewhere/wx.txt"});
    f.start();
    // A port of 0 is a choice and not a failure: no box, but yellow and with Start disabled, since
    // there is nothing to measure on.
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_EQ(f.form1().pos(), QPoint(300, 40));
    EXPECT_TRUE(f.form1().isVisible());
    EXPECT_FALSE(f.form1().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(f.form2().Edit1()->text(), QStringLiteral("/tmp/somewhere/wx.txt"));
    EXPECT_EQ(f.form2().SpinEdit1()->edit()->text(), QStringLiteral("7"));
    EXPECT_EQ(f.window().panelColour(), PanelColour::Yellow);
    EXPECT_FALSE(f.form1().MStart1()->isEnabled());
    EXPECT_EQ(f.window().checkedPortChoice(), 0);
}

TEST(ProgramStart, ABusySavedPortShowsItsBoxAndLeavesTheChoiceDisabled) {
    ProgramFixture f;
    // The port exists but is held by another program; this has to be set before start(), which
    // tries to open it.
    f.port.setAvailability("COM3", SimulatedPort::Availability::Busy);
    f.writeSettings({"COM port=3"});
    f.start();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(f.boxes.shown[0].text, QStringLiteral("Port COM3 is not available."));
    // The choice that just failed can't be picked again from the setup window as it stands.
    EXPECT_FALSE(f.form2().RadioButton(3)->isEnabled());
    EXPECT_FALSE(f.program->timer().isActive());
    EXPECT_EQ(f.window().panelColour(), PanelColour::Yellow);
    EXPECT_FALSE(f.form1().MStart1()->isEnabled());
}

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
  public:
    // The widget calls the filter but does not own it. Declared after the fixture in a test, the
    // counter is destroyed first, and Qt then drops it from the widget.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    // The label's text at the moment of each paint. Text set later but not yet painted does not
    // show up here, which is what the test needs to know.
    QStringList textsPainted;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (auto* label = qobject_cast<QLabel*>(watched)) textsPainted << label->text();
        }
        // False passes the event on, so the widget still paints itself; true would swallow it and
        // leave the widget blank.
        return false;
    }
};

TEST(ProgramStart, TheWindowIsPaintedBeforeAStartUpBoxOpens) {
    ProgramFixture f;
    f.port.setAvailability("COM3", SimulatedPort::Availability::Busy);
    f.writeSettings({"COM port=3"});
    // Only created, not yet shown, so that the counters are in place before the first paint.
    f.create();
    PaintCounter panel(f.form1().Panel3());
    PaintCounter dash(f.form1().TEd(1));
    PaintCounter caption(f.form1().captionBar());
    bool exposed = false;
    int panelPaints = 0, captionPaints = 0;
    QStringList dashTexts;
    // Runs while the start-up box is open. The counts are copied here, because paints that follow
    // once the box has closed would hide a window that was still blank behind it.
    f.boxes.whileOpen = [&] {
        // windowHandle() is null until the native window exists, so it is tested before
        // isExposed() is asked.
        exposed = f.form1().windowHandle() && f.form1().windowHandle()->isExposed();
        panelPaints = panel.paints;
        captionPaints = caption.paints;
        dashTexts = dash.textsPainted;
    };
    f.program->FormShow();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_TRUE(exposed);
    EXPECT_GT(panelPaints, 0);
    EXPECT_GT(captionPaints, 0);
    // The no-reading cells, as the box finds them.
    ASSERT_FALSE(dashTexts.isEmpty());
    // The last text painted counts, as the cell may be painted more than once before the box
    // opens.
    EXPECT_EQ(dashTexts.last(), QStringLiteral("-"));
}

// One start without the adapter, or with the port held by someone else,
// must not cost the station its port: the choice is saved as it was.
TEST(ProgramShutDown, TheWantedPortIsSavedAlsoWhenItCouldNotBeOpened) {
    for (const auto availability :
         {SimulatedPort::Availability::Missing, SimulatedPort::Availability::Busy}) {
        ProgramFixture f;
        f.port.setAvailability("COM2", availability);
        f.writeSettings({"COM port=2"});
        f.start();
        // The box confirms that opening was tried and failed; without it the saved 2 would prove
        // nothing about a port that could not be opened.
        ASSERT_EQ(f.boxes.shown.size(), 1u);
        ASSERT_FALSE(f.port.isOpen());
        f.form1().MExit1()->trigger();
        EXPECT_EQ(f.finished, 1);
        // The port wanted is saved, not the one open: with nothing open the latter would have
        // given 0.
        EXPECT_EQ(f.savedInteger("COM port"), 2);
    }
}

TEST(ProgramStart, AnAdapterPluggedInAfterTheStartIsOpenedAndMeasured) {
    ProgramFixture f;
    f.port.setAvailability("COM1", SimulatedPort::Availability::Missing);
    f.start();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    ASSERT_FALSE(f.port.isOpen());
    // A start that fails to open its port leaves the keeper running, which goes on trying while
    // the program is otherwise idle.
    ASSERT_TRUE(f.program->keeper().running());
    f.port.setAvailability("COM1", SimulatedPort::Availability::Free);
    // The keeper's own timer, as the event loop would run it.
    QSignalSpy back(&f.program->keeper(), &PortKeeper::portBack);
    // wait() runs the event loop, so the keeper's timer can fire. The spy is attached before that,
    // so the signal cannot slip past; five seconds is the limit, not the usual wait.
    ASSERT_TRUE(back.wait(5000));
    EXPECT_EQ(f.port.openName(), "COM1");
    EXPECT_TRUE(f.program->timer().isActive());
    EXPECT_TRUE(f.form2().RadioButton(1)->isChecked());
    // Still the one box from the start: neither the retries nor the success puts up another.
    EXPECT_EQ(f.boxes.shown.size(), 1u);
    f.form1().MExit1()->trigger();
    EXPECT_EQ(f.savedInteger("COM port"), 1);
}

struct ExitCase {
    const char* name;
    // The text written to the settings file, whereas the last field is the number expected back
    // after the exit.
    const char* comPort;
    std::int32_t saved;
};
// GoogleTest finds this by its name and uses it when it prints the parameter, so a failure shows
// the case's name instead of raw bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitSavesThePort : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitSavesThePort, ExitWritesAllSixKeysAndReleasesThePort) {
    ProgramFixture f;
    f.writeSettings({std::string("COM port=") + GetParam().comPort});
    f.start();
    ASSERT_TRUE(f.boxes.shown.empty());

    f.form1().MExit1()->trigger();
    EXPECT_EQ(f.finished, 1);
    EXPECT_FALSE(f.form1().isVisible());
    EXPECT_FALSE(f.program->timer().isActive());
    EXPECT_FALSE(f.port.isOpen());
    // The current port is already back to 0 here, yet the next line expects the chosen one in the
    // file, so saving must not read it after the release.
    EXPECT_EQ(f.state().CurrentPort, 0);
    EXPECT_EQ(f.savedInteger("COM port"), GetParam().saved);
    EXPECT_EQ(f.savedInteger("Left"), 221);
    EXPECT_EQ(f.savedInteger("Top"), 180);
    EXPECT_EQ(f.savedInteger("Interval"), 15);
    EXPECT_EQ(f.savedInteger("On Top"), 1);
    // The default tells two cases apart: an empty string means the key was written without a
    // value, and "<missing>" would mean it was not written.
    EXPECT_EQ(ini::readString(f.settingsPath(), "General", "UI-View Path", "<missing>"), "");

    // Only once, however many ways the close is asked for afterwards.
    f.program->requestShutDown();
    f.form1().close();
    EXPECT_EQ(f.finished, 1);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Ports, ExitSavesThePort,
                         ::testing::Values(ExitCase{"NoPortOpen", "0", 0},
                                           ExitCase{"Com1Open", "1", 1}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ProgramShutDown, TheDesktopsCloseRequestRunsTheShutDown) {
    ProgramFixture f;
    f.start();
    ASSERT_TRUE(f.port.isOpen());
    // What a window manager's close box delivers.
    QCloseEvent request;
    // Sent directly to the window, so the whole shut-down has run by the time sendEvent returns
    // and no event loop is needed.
    QApplication::sendEvent(&f.form1(), &request);
    EXPECT_TRUE(request.isAccepted());
    EXPECT_EQ(f.finished, 1);
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_EQ(f.savedInteger("COM port"), 1);
}

// Beyond a file-size limit the write fails with EFBIG and its message,
// instead of the kernel's SIGXFSZ ending the program with nothing saved.
TEST(ProgramShutDown, AFileSizeLimitFailsAWriteInsteadOfEndingTheProgram) {
    // The watcher has to exist before the limit is exceeded, since it is what keeps SIGXFSZ from
    // ending the test itself.
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.installed());
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/big";
    rlimit small = old;
    // Only the soft limit is lowered. The hard one stays as it was, so the process can raise the
    // soft limit again without special rights.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const char text[32] = {};
    // The limit of 16 bytes falls in the middle of the 32, so this write succeeds in part and
    // returns 16. The next one starts at the limit and cannot write a byte, so it gets the error.
    const ssize_t written = ::write(fd, text, sizeof text);
    const ssize_t beyond = ::write(fd, text, sizeof text);
    // Saved at once, because close() and setrlimit() below may change errno. The limit covers the
    // whole process, so it is lifted before the checks, which may write output of their own.
    const int error = errno;
    ::close(fd);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(written, 16);
    EXPECT_EQ(beyond, -1);
    EXPECT_EQ(error, EFBIG);
}

TEST(ProgramShutDown, ATerminationSignalSavesAndReleasesLikeExit) {
    ProgramFixture f;
    f.start();
    ASSERT_TRUE(f.port.isOpen());
    SignalWatcher watcher;
    // Must hold before the signal is raised: unhandled, SIGTERM would end the test program.
    ASSERT_TRUE(watcher.installed());
    f.shutDownOn(watcher);
    // The shut-down is expected from the event loop and not inside raise(): wait() succeeds only
    // if the signal comes while it is running. The emission carries the number of the signal
    // caught.
    QSignalSpy spy(&watcher, &SignalWatcher::terminationRequested);
    ::raise(SIGTERM);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(f.finished, 1);
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_EQ(f.savedInteger("COM port"), 1);
    EXPECT_FALSE(f.form1().isVisible());
}

TEST(ProgramShutDown, ASettingsFileThatCannotBeWrittenIsReportedAndTheShutDownCompletes) {
    ProgramFixture f;
    // The folder in this path does not exist, so the file can be neither read at the start nor
    // created at the exit.
    const std::string unwritable = f.path("missing-directory/DS18B20.INI");
    f.start(unwritable);
    // No file: a first start, which waits for the user's choice.
    ASSERT_FALSE(f.port.isOpen());
    // Opens a port by hand, so that the test can also see it released although the saving fails.
    f.program->ports().SelectPort(1);
    ASSERT_TRUE(f.port.isOpen());
    f.tick(5);  // a reading: the title, and so the box's caption, carries it
    // Copied before the exit, to compare the box's caption with the title as it stood with a
    // reading in it.
    const QString title = f.window().applicationTitle();
    ASSERT_TRUE(title.endsWith(QStringLiteral("°")));

    f.form1().MExit1()->trigger();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, title);
    EXPECT_EQ(f.boxes.shown[0].text,
              QStringLiteral("Unable to write to %1.").arg(QString::fromStdString(unwritable)));
    // The reason for the failure goes into the detail, apart from the main text that names the
    // file.
    EXPECT_FALSE(f.boxes.shown[0].detail.isEmpty());
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_EQ(f.state().CurrentPort, 0);
    EXPECT_EQ(f.finished, 1);
    EXPECT_FALSE(f.form1().isVisible());
}

TEST(MainWindow, TheMenuHoldsItsItemsInOrderAndOpensOnARightClickAnywhere) {
    ProgramFixture f;
    f.start();
    QStringList items;
    // Separators have no text of their own and become "-", so the comparison covers the grouping
    // as well as the order.
    for (QAction* action : f.form1().PopupMenu1()->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList{"&Setup", "-", "Sta&rt", "-", "&Interface", "&History",
                                  "&About...", "-", "Always on &Top", "&Minimalize", "-", "E&xit"}))
        << "each item has a mnemonic of its own";
    EXPECT_TRUE(f.form1().MStart1()->isCheckable());
    EXPECT_TRUE(f.form1().MAlwaysonTop1()->isCheckable());

    QWidget* places[] = {f.form1().TEd(2), f.form1().Label4(), f.form1().Panel2(),
                         f.form1().Panel3(), f.form1().captionBar()};
    // A widget could keep a right click to itself, so cells, label, panels and caption bar are
    // tried one by one.
    for (QWidget* place : places) {
        bool opened = false;
        // Queued before the click, because the menu runs an event loop of its own inside
        // sendEvent. The timer fires in there, notes which popup is open and closes it, which lets
        // sendEvent return.
        QTimer::singleShot(0, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            opened = popup == f.form1().PopupMenu1();
            if (popup) popup->close();
        });
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                place->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(place, &click);
        EXPECT_TRUE(opened) << place->objectName().toStdString();
    }
}

TEST(MainWindow, StartAndAlwaysOnTopFollowTheModel) {
    ProgramFixture f;
    f.start();
    ASSERT_TRUE(f.program->timer().isActive());

    // The action, the model, the timer and the colours are checked together, since one click on
    // the menu has to carry through to all of them.
    f.form1().MStart1()->trigger();
    EXPECT_FALSE(f.window().startChecked());
    EXPECT_FALSE(f.form1().MStart1()->isChecked());
    EXPECT_FALSE(f.program->timer().isActive());
    EXPECT_EQ(f.form1().Label4()->palette().color(QPalette::Window),
              TForm1::colourOf(PanelColour::Yellow));
    EXPECT_EQ(f.form1().Panel3()->palette().color(QPalette::Window),
              TForm1::colourOf(PanelColour::Yellow));

    f.form1().MStart1()->trigger();
    EXPECT_TRUE(f.form1().MStart1()->isChecked());
    EXPECT_TRUE(f.program->timer().isActive());
    EXPECT_EQ(f.form1().Label4()->palette().color(QPalette::Window),
              TForm1::colourOf(PanelColour::ButtonFace));

    // Off the top and back: position and size kept, shown each time.
    f.form1().move(400, 321);
    // Taken before the flags change, to compare with afterwards.
    const QSize size = f.form1().size();
    // The window starts on top, so the first click takes it off and the second puts it back.
    for (const bool onTop : {false, true}) {
        f.form1().MAlwaysonTop1()->trigger();
        EXPECT_EQ(f.window().alwaysOnTopChecked(), onTop);
        EXPECT_EQ(f.form1().MAlwaysonTop1()->isChecked(), onTop);
        EXPECT_EQ(f.form1().windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        EXPECT_TRUE(f.form1().windowFlags().testFlag(Qt::FramelessWindowHint));
        // Qt hides a window when its flags change, so the program has to show it again each time,
        // without letting it jump or lose its frameless look.
        EXPECT_TRUE(f.form1().isVisible());
        EXPECT_EQ(f.form1().pos(), QPoint(400, 321));
        EXPECT_EQ(f.form1().size(), size);
    }
}

TEST(MainWindow, MinimalizeKeepsMeasuring) {
    ProgramFixture f;
    f.start();
    f.form1().MMinimalize1()->trigger();
    EXPECT_TRUE(f.form1().isMinimized());
    EXPECT_TRUE(f.program->timer().isActive());
    f.bus.sensor().setTemperature(-3.25);
    f.tick(5);
    // The reading of -3.25 is cut to -3.2, not rounded away from zero, and still reaches the
    // title, which is all a minimized window shows.
    EXPECT_EQ(f.form1().windowTitle(), QStringLiteral(" -3.2°"));
}

TEST(MainWindow, DraggingTheCaptionBarMovesTheWindowAndTheSavedPosition) {
    ProgramFixture f;
    f.start();
    ASSERT_EQ(f.form1().pos(), QPoint(221, 180));
    CaptionBar* bar = f.form1().captionBar();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
    // From (20, 5) to (50, 15) is 30 to the right and 10 down, so the window goes from (221, 180)
    // to (251, 190).
    QTest::mouseMove(bar, QPoint(50, 15));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 15));
    EXPECT_EQ(f.form1().pos(), QPoint(251, 190));
    EXPECT_EQ(f.window().left(), 251);
    EXPECT_EQ(f.window().top(), 190);

    f.form1().MExit1()->trigger();
    EXPECT_EQ(f.savedInteger("Left"), 251);
    EXPECT_EQ(f.savedInteger("Top"), 190);
}

TEST(MainWindow, InterfaceShowsTheCircuitWindowModallyWhileMeasuringGoesOn) {
    ProgramFixture f;
    f.start();
    bool seen = false;
    // Set up before the click, because MInterface1Click returns only once the window has been
    // closed again.
    whileModal([&] {
        seen = QApplication::activeModalWidget() == &f.form3();
        EXPECT_TRUE(f.program->timer().isActive());
    });
    f.program->MInterface1Click();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(f.form3().isVisible());
    EXPECT_TRUE(f.program->timer().isActive());
}

TEST(MainWindow, TheAboutBoxNamesTheProgramAndItsVersion) {
    ProgramFixture f;
    f.start();
    QString text;
    QString caption;
    // Fires inside the box's own event loop. The texts are copied there, since the box is gone
    // once accept() has let the click return.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            caption = box->windowTitle();
            box->accept();
        }
    });
    f.form1().MAbout1()->trigger();
    EXPECT_EQ(caption, QStringLiteral("About"));
    EXPECT_TRUE(text.contains(QStringLiteral("DS18B20 Thermometer")));
    EXPECT_TRUE(text.contains(QStringLiteral("9.8.7")));
    EXPECT_TRUE(text.contains(QStringLiteral("ds18b20-thermometer project")));
}

}  // namespace
}  // namespace thermo::testing

namespace thermo::testing {
namespace {

// A termination signal ends the program from inside whatever is open: the
// windows close, the six keys are saved, the port is released.
struct ModalCase {
    const char* name;
    // Each of these runs an event loop of its own until its window closes, and it is in there that
    // the signal must be handled.
    std::function<void(ProgramFixture&)> open;  // returns once it was closed
};
void PrintTo(const ModalCase& c, std::ostream* os) { *os << c.name; }

class SignalInsideAModalWindow : public ::testing::TestWithParam<ModalCase> {};

TEST_P(SignalInsideAModalWindow, EndsTheProgramAsExitDoes) {
    ProgramFixture f;
    // Nine is not the first-start value of 15, so finding it after the exit shows that the setting
    // was carried through the shut-down.
    f.writeSettings({"COM port=1", "Interval=9"});
    f.start();
    ASSERT_TRUE(f.port.isOpen());
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.installed());
    f.shutDownOn(watcher);

    bool sawItOpen = false;
    bool leftOpen = false;
    // The delay lets the window come up first. The signal is raised from within its event loop,
    // since the test's own code is held up in open() by then.
    QTimer::singleShot(200, [&] {
        // A menu is a popup and not a modal window, so both have to be asked.
        sawItOpen = QApplication::activeModalWidget() != nullptr ||
                    QApplication::activePopupWidget() != nullptr;
        ::raise(SIGTERM);
    });
    // Should the signal not close it, the test must not hang.
    QTimer::singleShot(10000, [&] {
        // Marks the case as failed: reaching this means that ten seconds passed with the window
        // still holding up the test.
        leftOpen = true;
        while (QWidget* modal = QApplication::activeModalWidget()) modal->hide();
    });
    GetParam().open(f);

    EXPECT_TRUE(sawItOpen);
    // False means that open() returned because of the signal and not through the fallback timer.
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(f.finished, 1);
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_FALSE(f.form1().isVisible());
    EXPECT_EQ(f.savedInteger("COM port"), 1);
    EXPECT_EQ(f.savedInteger("Interval"), 9);
    EXPECT_EQ(f.savedInteger("On Top"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SignalInsideAModalWindow,
    ::testing::Values(ModalCase{"Setup", [](ProgramFixture& f) { f.program->MSetup1Click(); }},
                      ModalCase{"CircuitWindow",
                                [](ProgramFixture& f) { f.program->MInterface1Click(); }},
                      ModalCase{"AboutBox", [](ProgramFixture& f) { f.program->MAbout1Click(); }},
                      ModalCase{"ErrorBox",
                                [](ProgramFixture&) {
                                    // The real message boxes, not the fixture's list of boxes
                                    // shown, as only a real one opens a window and blocks.
                                    QtMessageBoxes boxes;
                                    boxes.showError(QStringLiteral("Error"),
                                                    QStringLiteral("Port COM1 is not available."));
                                }},
                      ModalCase{"PopupMenu",
                                [](ProgramFixture& f) {
                                    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                                            f.form1().mapToGlobal(QPoint(5, 5)));
                                    QApplication::sendEvent(f.form1().Panel3(), &event);
                                }},
                      ModalCase{"FileDialog",
                                [](ProgramFixture& f) {
                                    QFileDialog dialog(&f.form1());
                                    // Qt's own dialog is a widget that activeModalWidget() can
                                    // report and the program can close; a desktop's native dialog
                                    // might be neither.
                                    dialog.setOption(QFileDialog::DontUseNativeDialog);
                                    dialog.exec();
                                }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace thermo::testing
