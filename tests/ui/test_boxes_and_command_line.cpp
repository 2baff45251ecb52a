// The Qt error box with the wait cursor, and the command line.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "tests/ui/program_fixture.h"
#include "ui/command_line.h"
#include "ui/qt_message_boxes.h"

namespace thermo::testing {
namespace {

// Opens a real error box and examines it from a timer inside its modal loop, then feeds argument
// lists to the command line parser and compares the resulting fields. The two halves share no
// objects. The wait cursor is state of the whole application, so the first test has to leave none
// behind for whatever runs next. The parser gets the arguments without the program's name,
// together with the kind of program, and for the desktop program also the window options it should
// pass over. A refused line is reported by an Error action with a text, which the tests compare
// word for word where the wording matters.
TEST(QtMessageBoxes, AnErrorBoxHasTheCaptionOneOkAndTheNormalCursorWhileShown) {
    QtMessageBoxes boxes;
    QWidget main;
    boxes.setMainWindow(&main);
    boxes.setWaitCursor(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // The starting values differ from the expected ones, so a timer that finds no box makes the
    // checks fail instead of passing on defaults. The cursor flag starts as true for that reason.
    struct Seen {
        QString caption, text, detail;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        QString button;
        bool cursorOverridden = true;
        QWidget* parent = nullptr;
    } seen;
    // Queued first, because showError does not return until the box is closed.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.detail = box->informativeText();
        seen.icon = box->icon();
        seen.buttons = static_cast<int>(box->buttons().size());
        // value(0) gives null for an empty list, so a box without buttons fails the count below
        // instead of crashing here.
        seen.button = box->buttons().value(0) ? box->buttons().value(0)->text() : QString();
        // Read while the box is up: the wait cursor has to be lifted for exactly that time, and
        // the checks after the call see it restored.
        seen.cursorOverridden = QApplication::overrideCursor() != nullptr;
        seen.parent = box->parentWidget();
        // Ends the box's loop and lets showError return.
        box->accept();
    });
    boxes.showError(QStringLiteral("Error"), QStringLiteral("Port COM2 is not available."),
                    QStringLiteral("open /dev/ttyS1: Device or resource busy"));

    EXPECT_EQ(seen.caption, QStringLiteral("Error"));
    EXPECT_EQ(seen.text, QStringLiteral("Port COM2 is not available."));
    EXPECT_EQ(seen.detail, QStringLiteral("open /dev/ttyS1: Device or resource busy"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 1);
    // Qt or the platform theme may put a shortcut mark into the label; with the mark removed,
    // "&OK" compares equal to "OK".
    EXPECT_EQ(seen.button.remove(QLatin1Char('&')), QStringLiteral("OK"));
    EXPECT_FALSE(seen.cursorOverridden);
    EXPECT_EQ(seen.parent, &main);

    // The hourglass comes back for the rest of the wait, and goes.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    boxes.setWaitCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    boxes.setWaitCursor(false);  // no second restore of someone else's cursor
}

// One command line and what parsing it should give. The settings value is compared for refused
// lines too, so it states what had been read when the error was found.
struct LineCase {
    const char* name;
    QStringList arguments;
    CommandLine::Action action;
    std::optional<QString> settings;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineParse : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParse, Parses) {
    // An empty list therefore stands for a program started without arguments.
    const CommandLine line =
        parseCommandLine(GetParam().arguments, ProgramKind::Desktop, windowOptions());
    EXPECT_EQ(line.action, GetParam().action) << line.error.toStdString();
    EXPECT_EQ(line.settings, GetParam().settings);
    // Holds for the whole table: an error text is present exactly when the action is Error, so
    // Help and Version leave it empty as well.
    EXPECT_EQ(line.error.isEmpty(), line.action != CommandLine::Action::Error);
}

using Action = CommandLine::Action;
// The argument after --settings is its value even if it begins with dashes, so "--odd.ini" is a
// file name. With nothing after it, or nothing after the equals sign, the line is refused. Given
// twice, the first value stays: "a" is kept, "b" is not, and the action is Error.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineParse,
    ::testing::Values(
        LineCase{"Nothing", {}, Action::Run, std::nullopt},
        LineCase{"Settings", {"--settings", "a.ini"}, Action::Run, QStringLiteral("a.ini")},
        LineCase{
            "SettingsEquals", {"--settings=/x/b.ini"}, Action::Run, QStringLiteral("/x/b.ini")},
        LineCase{"SettingsValueLooksLikeAnOption",
                 {"--settings", "--odd.ini"},
                 Action::Run,
                 QStringLiteral("--odd.ini")},
        LineCase{"Help", {"--help"}, Action::Help, std::nullopt},
        LineCase{"ShortHelp", {"-h"}, Action::Help, std::nullopt},
        LineCase{"Version", {"--version"}, Action::Version, std::nullopt},
        LineCase{"SettingsWithoutValue", {"--settings"}, Action::Error, std::nullopt},
        LineCase{"EmptySettings", {"--settings="}, Action::Error, std::nullopt},
        LineCase{"SettingsTwice",
                 {"--settings", "a", "--settings", "b"},
                 Action::Error,
                 QStringLiteral("a")},
        LineCase{"UnknownOption", {"--port", "/dev/ttyUSB0"}, Action::Error, std::nullopt},
        LineCase{"StrayArgument", {"a.ini"}, Action::Error, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CommandLine, TheProgramWithoutWindowsTakesItsOwnOptions) {
    // Mixes both spellings of a value: --port joined by an equals sign, --settings followed by a
    // separate argument.
    const CommandLine line = parseCommandLine(
        {"--headless", "--port=/dev/ttyUSB0", "--print", "--verbose", "--settings", "s.ini"},
        ProgramKind::Desktop, windowOptions());
    ASSERT_EQ(line.action, Action::Run) << line.error.toStdString();
    EXPECT_TRUE(line.headless && line.print && line.verbose);
    EXPECT_EQ(line.port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(line.settings, QStringLiteral("s.ini"));

    // Each entry pairs a line with its exact message. A missing value and an empty one share a
    // message, and a second --port is refused even though its value differs from the first.
    const std::pair<QStringList, const char*> refused[] = {
        {{"--print"}, "--print needs --headless"},
        {{"--port", "/dev/ttyS0"}, "--port needs --headless"},
        {{"--headless", "--port"}, "--port needs a device"},
        {{"--headless", "--port="}, "--port needs a device"},
        {{"--headless", "--headless"}, "--headless given twice"},
        {{"--headless", "--port", "a", "--port", "b"}, "--port given twice"},
        {{"--headless", "-platform", "offscreen"}, "-platform is for windows, not --headless"},
        {{"-platform"}, "-platform needs a value"},
    };
    // The arguments are added to the failure output, since one loop covers the whole table.
    for (const auto& [arguments, error] : refused) {
        const CommandLine bad = parseCommandLine(arguments, ProgramKind::Desktop, windowOptions());
        EXPECT_EQ(bad.action, Action::Error) << arguments.join(' ').toStdString();
        EXPECT_EQ(bad.error, QLatin1String(error)) << arguments.join(' ').toStdString();
    }
}

// Qt reads its own options from the same argv; they are passed over with
// their values, never taken for the program's.
TEST(CommandLine, QtOptionsAreLeftForQt) {
    // The program's own option stands in the middle of Qt's on purpose. "offscreen" and ":1" would
    // be refused as stray arguments if the parser did not pass over them as values.
    const CommandLine line = parseCommandLine({"-platform", "offscreen", "--settings", "s.ini",
                                               "-style=fusion", "-reverse", "--display", ":1"},
                                              ProgramKind::Desktop, windowOptions());
    ASSERT_EQ(line.action, Action::Run) << line.error.toStdString();
    EXPECT_EQ(line.settings, QStringLiteral("s.ini"));
    // Order and spelling are kept, with just the --settings pair taken out: eight arguments go in
    // and six remain.
    EXPECT_EQ(line.toolkit, QStringList({"-platform", "offscreen", "-style=fusion", "-reverse",
                                         "--display", ":1"}));
    // Reports a platform choice in particular, not toolkit options in general: -style alone does
    // not count.
    EXPECT_TRUE(choosesPlatform(line));
    EXPECT_FALSE(choosesPlatform(
        parseCommandLine({"-style", "fusion"}, ProgramKind::Desktop, windowOptions())));
    // "-platform=x" is not Qt's spelling: refused rather than dropped.
    EXPECT_EQ(
        parseCommandLine({"-platform=offscreen"}, ProgramKind::Desktop, windowOptions()).action,
        Action::Error);
}

// The station program never has windows: its line is the headless one,
// --headless changes nothing, and Qt's window options are unknown to it.
TEST(CommandLine, TheStationProgramIsAlwaysWithoutWindows) {
    struct Case {
        QStringList arguments;
        Action action;
        const char* error;
    };
    // No window options are passed to the parser here, so -platform is an unknown option. The
    // desktop program with --headless knows it and refuses it with a different message.
    const Case cases[] = {
        {{}, Action::Run, ""},
        {{"--print", "--port", "/dev/ttyAMA0"}, Action::Run, ""},
        {{"--headless", "--print"}, Action::Run, ""},
        {{"--headless", "--headless"}, Action::Error, "--headless given twice"},
        {{"-platform", "offscreen"}, Action::Error, "unknown option '-platform'"},
        {{"--settings"}, Action::Error, "--settings needs a file name"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments, ProgramKind::Station);
        EXPECT_EQ(line.action, c.action) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.error, QLatin1String(c.error)) << c.arguments.join(' ').toStdString();
        // An empty line also has to come out headless. Refused lines are left out, since their
        // flags carry no meaning here.
        if (line.action == Action::Run) {
            EXPECT_TRUE(line.headless);
        }
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    // Searched by substring, so an option counts as named wherever it stands in the text. Value
    // placeholders such as FILE belong to what is searched for.
    const QString help = desktopUsageText(QStringLiteral("ds18b20-thermometer"));
    for (const char* option : {"--settings FILE", "--headless", "--port DEVICE", "--print",
                               "--verbose", "--help", "--version", "-platform"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    // The station text must leave out --headless, although its parser accepts that option without
    // effect.
    const QString station = stationUsageText(QStringLiteral("ds18b20-station"));
    for (const char* option :
         {"--settings FILE", "--port DEVICE", "--print", "--verbose", "--help", "--version"})
        EXPECT_TRUE(station.contains(QLatin1String(option))) << option;
    EXPECT_FALSE(station.contains(QLatin1String("--headless")));
    EXPECT_FALSE(station.contains(QLatin1String("with --headless")));
    // The text ends with its own newline, so it can be written out as it is.
    EXPECT_EQ(versionText(QStringLiteral("ds18b20-thermometer"), QStringLiteral("1.2.3")),
              QStringLiteral("ds18b20-thermometer 1.2.3\n"));
}

}  // namespace
}  // namespace thermo::testing
