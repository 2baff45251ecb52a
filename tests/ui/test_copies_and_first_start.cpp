// Copies told apart, a first start that opens no port, and dialogs beside
// their own thermometer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTest>
#include <filesystem>

#include "station/running_copies.h"
#include "tests/ui/program_fixture.h"
#include "ui/caption_bar.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/screen_placement.h"
#include "ui/setup_dialog.h"
#include "ui/tray_icon.h"

namespace thermo::testing {
namespace {

// Another copy, as a process of its own holding its file's lock the way
// RunningCopies does; killed without a word, it leaves the file behind.
class OtherCopy {
  public:
    // Returns once the child holds its lock, so a caller may count copies at once without waiting.
    // If the pipe or the fork fails there is no child, and the counts in the tests show it.
    explicit OtherCopy(const std::string& folder) {
        // The child's open creates the file but not its folder, and this copy may be the first to
        // use it.
        std::filesystem::create_directories(folder);
        // Named before the fork: the child only makes plain system calls.
        file_ = folder + "/other-copy";
        const char* file = file_.c_str();
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // The descriptor stays open for the child's whole life. The lock belongs to it, so the
            // kernel drops the lock when the process is killed, while the file stays.
            const int fd = ::open(file, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
            ::flock(fd, LOCK_EX);
            // Written after the lock is taken; the byte tells the parent that the file is now
            // held.
            const char c = 'r';
            (void)!::write(ready[1], &c, 1);
            // pause() returns after a handled signal, hence the loop. The child must not fall
            // through into the test code, or the tests would run twice.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        // The parent has closed its write end by now, so if the child dies early the read ends at
        // end of file instead of blocking forever.
        char c = 0;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
    }
    ~OtherCopy() { crash(); }
    void crash() {
        // Guards repeated calls and a failed fork. Passing -1 to kill would signal every process
        // this user may signal, so the check must come first.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The child has been waited for, so its lock is gone when this returns. Forgetting the
        // number makes the destructor's second call do nothing and keeps a reused number from
        // being killed.
        pid_ = -1;
    }
    const std::string& file() const { return file_; }

  private:
    // The child's process number, or -1 when there is none to kill.
    pid_t pid_ = -1;
    std::string file_;
};

TEST(RunningCopies, CountsTheOthersAndRemovesACrashedOnesFile) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/runtime/copies";
    RunningCopies alone(folder);
    EXPECT_EQ(alone.others(), 0);
    {
        // Two in one process are one copy to the others.
        RunningCopies twin(folder);
        // The twin has counted on construction without a refresh. It finds the first object's file
        // in the same process and still reports 0.
        EXPECT_EQ(twin.others(), 0);
        EXPECT_EQ(alone.others(), 0);
    }

    OtherCopy other(folder);
    // The existing object is asked to look again, while the one built below finds the other copy
    // as it is constructed.
    alone.refresh();
    EXPECT_EQ(alone.others(), 1);
    RunningCopies late(folder);
    EXPECT_EQ(late.others(), 1);

    other.crash();
    // The file must still be there at this point; otherwise its absence further down would not
    // show that refresh removed it.
    ASSERT_TRUE(std::filesystem::exists(other.file()));
    alone.refresh();
    EXPECT_EQ(alone.others(), 0);
    EXPECT_FALSE(std::filesystem::exists(other.file())) << "a crashed copy's file is cleaned up";
}

TEST(RunningCopies, WithoutARuntimeFolderEachCopyIsAlone) {
    RunningCopies none(std::nullopt);
    EXPECT_EQ(none.others(), 0);
    QTemporaryDir dir;
    // A link in its place is not followed.
    const std::string link = dir.path().toStdString() + "/copies";
    // The target exists, so the count of 0 is not merely the result of a missing folder.
    std::filesystem::create_directory_symlink("/tmp", link);
    RunningCopies linked(link);
    EXPECT_EQ(linked.others(), 0);
}

QString titleOf(TForm1& form) { return form.windowTitle(); }

TEST(CopiesToldApart, AloneTheCaptionsArePlainBesideAnotherTheyCarryThePort) {
    ProgramFixture f;
    f.start();
    ASSERT_EQ(f.state().CurrentPort, 1);
    EXPECT_EQ(f.window().copyTag(), QString());
    EXPECT_EQ(titleOf(f.form1()), QStringLiteral("DS18B20"));
    EXPECT_EQ(f.form2().windowTitle(), QStringLiteral("Setup"));

    OtherCopy other(f.path("runtime/copies"));
    // Recounts at once, so the new tag can be checked without waiting.
    f.program->copies().refresh();
    EXPECT_EQ(f.window().copyTag(), QStringLiteral("COM1"));
    EXPECT_EQ(titleOf(f.form1()), QStringLiteral("DS18B20 COM1"));
    EXPECT_EQ(f.form2().windowTitle(), QStringLiteral("Setup – COM1"));
    EXPECT_EQ(f.form3().windowTitle(), QStringLiteral("RS-232C Adapter Circuit – COM1"));
    EXPECT_TRUE(f.form1().captionBar()->caption().contains(QStringLiteral("COM1")));
    // With a reading the title is built differently: it ends in the degree sign followed by the
    // tag, so the tag has to survive that change.
    f.tick(5);
    EXPECT_TRUE(titleOf(f.form1()).endsWith(QStringLiteral("° COM1")))
        << titleOf(f.form1()).toStdString();

    // A box says whose it is.
    f.port.setAvailability("COM2", SimulatedPort::Availability::Busy);
    // The port is busy, so the attempt fails with one box. Its caption already carries COM2: the
    // tag follows the port being tried, not the COM1 held before.
    f.program->ports().SelectPort(2);
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, QStringLiteral("Error – COM2"));

    // Back to plain captions once the other copy is gone, so the tag is not a one-way switch.
    other.crash();
    f.program->copies().refresh();
    EXPECT_EQ(f.window().copyTag(), QString());
    EXPECT_EQ(f.form2().windowTitle(), QStringLiteral("Setup"));
}

TEST(CopiesToldApart, ANamedCopyCarriesItsNameAlsoAlone) {
    ProgramFixture f;
    // Written before start, which leaves an existing settings file alone. No other copy runs here,
    // so the tag comes from the name.
    f.writeSettings({"Name=Roof mast"});
    f.start();
    EXPECT_EQ(titleOf(f.form1()), QStringLiteral("DS18B20 Roof mast"));
    EXPECT_EQ(f.form2().windowTitle(), QStringLiteral("Setup – Roof mast"));
    f.program->MHistory1Click();
    ASSERT_NE(f.program->historyWindow(), nullptr);
    EXPECT_EQ(f.program->historyWindow()->windowTitle(), QStringLiteral("History – Roof mast"));
    f.program->historyWindow()->close();
}

TEST(FirstStart, NoSettingsFileOpensNoPortSaysSoAndOpensSetup) {
    ProgramFixture f;
    // Keeps create() from writing an empty settings file. With one present the start would count
    // as a later one and open COM1, as the next test shows.
    f.firstStart = true;
    f.start();
    bool setupOpened = false;
    QString tipWhileOpen;
    // Queued after the start's own request to open Setup.
    whileModal([&] {
        setupOpened = QApplication::activeModalWidget() == &f.form2();
        tipWhileOpen = f.form1().toolTip();
    });
    // No events have been processed since the start, so Setup is still just requested and these
    // checks see the state before it opens.
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_EQ(f.port.counters().opens, 0);
    EXPECT_EQ(f.state().CurrentPort, 0);
    const QString noPort = QStringLiteral("No port chosen: right-click → Setup");
    // Built after the start, so it has to take its text from the present state and not wait for a
    // change.
    TrayIcon tray(f.window(), f.form1());
    EXPECT_EQ(f.form1().toolTip(), noPort);
    EXPECT_EQ(f.form1().Panel3()->accessibleName(), noPort);
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), noPort);
    EXPECT_TRUE(f.boxes.shown.empty()) << "no box for a port nobody chose";

    // Spins the event loop, in which Setup opens and the queued body then looks at it and closes
    // it. The 5000 ms are an upper bound; the wait ends as soon as the flag is set.
    EXPECT_TRUE(QTest::qWaitFor([&] { return setupOpened; }, 5000));
    EXPECT_EQ(tipWhileOpen, noPort);

    // The user picks one: the thermometer measures and says so no more.
    f.program->ports().SelectPort(1);
    EXPECT_TRUE(f.port.isOpen());
    EXPECT_EQ(f.form1().toolTip(), QString());
    EXPECT_NE(f.form1().Panel3()->accessibleName(), noPort);
    // The port is open but no tick has run since, so there is a port to name and no temperature
    // yet.
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), QStringLiteral("COM1 no reading"));
}

TEST(FirstStart, AnExistingFileWithoutAPortOpensCom1AndNoSetup) {
    ProgramFixture f;
    // The file exists but holds no port setting, which is what separates this case from a first
    // start.
    writeFile(f.settingsPath(), "[Log]\nKeepMonths=3\n");
    f.start();
    EXPECT_EQ(f.port.openName(), "COM1");
    // Gives a wrongly queued Setup time to open; checking at once would pass without proving
    // anything.
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(BesideThermometer, ADialogOverTheThermometerMovesBesideItAndOneClearOfItStays) {
    ProgramFixture f;
    f.start();
    // Taken before Setup opens; the thermometer is the fixed side, and the dialog is what has to
    // move.
    const QRect own = f.form1().frameGeometry();
    QRect setupFrame;
    whileModal([&] {
        // The move is a request to the window system: a loaded machine
        // may take more than one pass of the loop to report it.
        (void)QTest::qWaitFor([&] { return !f.form2().frameGeometry().intersects(own); }, 5000);
        setupFrame = f.form2().frameGeometry();
    });
    // Puts Setup's corner on the thermometer's, so the two overlap unless opening moves it.
    f.form2().move(own.topLeft());
    f.program->MSetup1Click();
    EXPECT_FALSE(setupFrame.intersects(own))
        << "Setup at " << setupFrame.x() << "," << setupFrame.y();

    // Where the user moved it, clear of the thermometer, it stays.
    const QPoint clear(own.left(), own.bottom() + 60);
    // The point lies 60 pixels below the thermometer's bottom edge, so the frames do not meet and
    // no move is due.
    f.form2().move(clear);
    whileModal([&] {
        // Leaves time for an unwanted move to be reported before the position is read.
        QTest::qWait(20);
        setupFrame = f.form2().frameGeometry();
    });
    f.program->MSetup1Click();
    EXPECT_EQ(setupFrame.topLeft(), clear);
}

// The thermometer's rectangle, the size of the dialog's frame and the top left corner expected for
// it.
struct BesideCase {
    const char* name;
    QRect thermometer;
    QSize frame;
    QPoint want;
};

TEST(BesidePosition, FirstTheRightThenTheLeftBelowAboveAndNeverOver) {
    const QRect screen(0, 0, 1280, 800);
    const QSize box(400, 200);
    // On a 1280 × 800 screen, at x = 1100 the right side would need 1100 + 150 + 400 = 1650, so
    // the box goes left. At y = 700 it would end at 900, so it moves up to 800 - 200 = 600. A
    // frame 900 wide fits neither side and goes below, with x pulled back from 400 to 1280 - 900 =
    // 380; from y = 650 it would end beyond 800, so it goes above.
    const BesideCase cases[] = {
        {"room on the right", {221, 180, 150, 78}, box, {221 + 150 + kBesideGap, 180}},
        {"at the right edge", {1100, 180, 150, 78}, box, {1100 - kBesideGap - 400, 180}},
        {"low on the screen: level but on it",
         {1100, 700, 150, 78},
         box,
         {1100 - kBesideGap - 400, 600}},
        {"too wide for either side: below",
         {400, 100, 150, 78},
         {900, 300},
         {380, 100 + 78 + kBesideGap}},
        {"too wide, at the bottom: above",
         {400, 650, 150, 78},
         {900, 300},
         {380, 650 - kBesideGap - 300}},
    };
    for (const BesideCase& c : cases) {
        const QPoint at = besidePosition(c.thermometer, c.frame, screen);
        EXPECT_EQ(at, c.want) << c.name << ": " << at.x() << "," << at.y();
        // Checked apart from the exact position, so a wrong expected value in the table that
        // overlaps or leaves the screen is caught too.
        EXPECT_FALSE(QRect(at, c.frame).intersects(c.thermometer)) << c.name;
        EXPECT_TRUE(screen.contains(QRect(at, c.frame))) << c.name;
    }
    // Larger than any side: on the screen, as far as it goes.
    const QPoint huge = besidePosition({500, 300, 150, 78}, {1200, 700}, screen);
    // A frame of 1200 × 700 fits on no side of the thermometer, so overlap is allowed here and
    // staying on the screen is what remains required.
    EXPECT_TRUE(screen.contains(QRect(huge, QSize(1200, 700))));
}

}  // namespace
}  // namespace thermo::testing

namespace thermo::testing {
namespace {

TEST(PortChoiceAfterReplug, TheHeldPortsChoiceIsEnabledAndTabReachesIt) {
    ProgramFixture f;
    f.start();
    ASSERT_EQ(f.state().CurrentPort, 1);
    // The adapter goes; a probe round finds its port missing; it comes back.
    f.program->ports().releaseVanishedPort();
    f.port.setAvailability("COM1", SimulatedPort::Availability::Missing);
    f.program->ports().probePorts();
    // The probe has to have disabled the choice first, or finding it enabled at the end would
    // prove nothing.
    ASSERT_FALSE(f.form2().RadioButton(1)->isEnabled());
    f.port.setAvailability("COM1", SimulatedPort::Availability::Free);
    // One look by the keeper takes the returned port again, with no probe round in between to
    // enable the choice.
    f.program->keeper().look();
    ASSERT_EQ(f.state().CurrentPort, 1);

    QWidget* focusAfterTab = nullptr;
    whileModal([&] {
        // Keyboard focus belongs to the active window; without this focusWidget() could be null,
        // and the key click below needs a widget.
        QApplication::setActiveWindow(&f.form2());
        // Starts from the Browse button, from which Tab should lead into the port group. A
        // disabled button cannot take focus, so Tab would pass it by.
        f.form2().Button1()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        focusAfterTab = QApplication::focusWidget();
    });
    f.program->MSetup1Click();
    EXPECT_TRUE(f.form2().RadioButton(1)->isEnabled());
    EXPECT_TRUE(f.form2().RadioButton(1)->isChecked());
    // In a group of radio buttons Tab stops at the checked one, so this also ties the focus to the
    // port in use.
    EXPECT_EQ(focusAfterTab, f.form2().RadioButton(1)) << "Tab passes over the port group";
}

}  // namespace
}  // namespace thermo::testing
