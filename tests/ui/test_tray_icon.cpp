// The tray icon: its picture of the reading, checked pixel by pixel, and its
// wiring to the thermometer's model, menu and window. Offscreen there is no
// tray, so the wiring object is built directly and looked at unshown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "tests/ui/program_fixture.h"
#include "ui/tray_icon.h"
#include "ui/tray_icon_picture.h"

namespace thermo::testing {
namespace {

// Where the picture differs from its bare tile.
struct Ink {
    int size = 0;
    std::vector<bool> changed;  // any visible change
    std::vector<bool> dark;     // nearer the ink colour than the tile's
    QRect bounds;               // of `changed`
    int changedCount = 0;
    int darkCount = 0;

    bool at(const std::vector<bool>& mask, int x, int y) const { return mask[y * size + x]; }
};

int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
}

Ink inkOf(const QImage& picture, PanelColour colour) {
    const int size = picture.width();
    const QImage tile = trayPictureBackground(colour, size);
    const QColor tileColour = trayTileColour(colour);
    const QColor inkColour = trayInkColour();
    Ink ink;
    ink.size = size;
    ink.changed.assign(size * size, false);
    ink.dark.assign(size * size, false);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QColor here = picture.pixelColor(x, y);
            if (distance(here, tile.pixelColor(x, y)) > 24) {
                ink.changed[y * size + x] = true;
                ink.bounds |= QRect(x, y, 1, 1);
                ++ink.changedCount;
            }
            if (distance(here, inkColour) < distance(here, tileColour) &&
                trayPictureInkArea(size).contains(x, y)) {
                ink.dark[y * size + x] = true;
                ++ink.darkCount;
            }
        }
    }
    return ink;
}

// Separate marks: dark pixels touching side by side, above each other or
// corner to corner, as a pixel font's diagonals do.
int marks(const Ink& ink) {
    std::vector<bool> seen(ink.dark.size(), false);
    int count = 0;
    for (int start = 0; start < static_cast<int>(ink.dark.size()); ++start) {
        if (!ink.dark[start] || seen[start]) continue;
        ++count;
        std::vector<int> todo{start};
        seen[start] = true;
        while (!todo.empty()) {
            const int at = todo.back();
            todo.pop_back();
            const int x = at % ink.size, y = at / ink.size;
            for (int ny = y - 1; ny <= y + 1; ++ny) {
                for (int nx = x - 1; nx <= x + 1; ++nx) {
                    if (nx < 0 || ny < 0 || nx >= ink.size || ny >= ink.size) continue;
                    const int n = ny * ink.size + nx;
                    if (ink.dark[n] && !seen[n]) {
                        seen[n] = true;
                        todo.push_back(n);
                    }
                }
            }
        }
    }
    return count;
}

int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (distance(a.pixelColor(x, y), b.pixelColor(x, y)) > 96) ++count;
    return count;
}

double luminance(QColor c) {
    auto linear = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Shown {
    const char* cells;
    TrayPictureKind kind;
    // Separate marks the picture must show from 22 px up: one per character
    // of a reading (without the tenths past four), two bars for no reading.
    int marks;
};

const Shown kShown[] = {
    {" 21.5", TrayPictureKind::Reading, 4},   {"-10.1", TrayPictureKind::Reading, 3},
    {"125.0", TrayPictureKind::Reading, 3},   {" -0.5", TrayPictureKind::Reading, 4},
    {"-55.0", TrayPictureKind::Reading, 3},   {" -9.9", TrayPictureKind::Reading, 4},
    {" --.-", TrayPictureKind::NoReading, 2}, {"", TrayPictureKind::Waiting, 0},
};

TEST(TrayPictureKind, TellsReadingsFromTheNoReadingPatternAndFromNothingYet) {
    struct Case {
        const char* cells;
        TrayPictureKind kind;
    };
    const Case cases[] = {
        {" 21.5", TrayPictureKind::Reading},   {"125.0", TrayPictureKind::Reading},
        {"-55.0", TrayPictureKind::Reading},   {"  0.0", TrayPictureKind::Reading},
        {" --.-", TrayPictureKind::NoReading}, {"--", TrayPictureKind::NoReading},
        {"", TrayPictureKind::Waiting},        {"     ", TrayPictureKind::Waiting},
        {"21.5x", TrayPictureKind::Waiting},   {"1234.5", TrayPictureKind::Waiting},
        {"-1-.5", TrayPictureKind::Waiting},   {"21", TrayPictureKind::Waiting},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trayPictureKind(QString::fromLatin1(c.cells)), c.kind) << '"' << c.cells << '"';
}

TEST(TrayPicture, ReadingsPastFourCharactersLoseTheirTenthsAndNothingElse) {
    const struct {
        const char* cells;
        const char* shown;
    } cases[] = {
        {" 21.5", "21.5"}, {"  0.0", "0.0"}, {" -0.5", "-0.5"}, {" -9.9", "-9.9"},
        {" 99.9", "99.9"}, {"-10.1", "-10"}, {"-10.9", "-10"},  {"-55.0", "-55"},
        {"100.0", "100"},  {"125.0", "125"}, {"119.9", "119"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trayReadingText(QString::fromLatin1(c.cells)), QString::fromLatin1(c.shown))
            << '"' << c.cells << '"';
    // The whole degrees differ, so the pictures do.
    EXPECT_NE(trayPictureImage({QStringLiteral("-10.1"), PanelColour::ButtonFace}, 22),
              trayPictureImage({QStringLiteral("-11.1"), PanelColour::ButtonFace}, 22));
    EXPECT_EQ(trayPictureImage({QStringLiteral("-10.1"), PanelColour::ButtonFace}, 22),
              trayPictureImage({QStringLiteral("-10.8"), PanelColour::ButtonFace}, 22));
}

TEST(TrayPicture, EveryPictureIsWrittenAsPngAndReadsBackTheSame) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Set to keep a copy of every picture, e.g. for the documentation.
    const QString keep = qEnvironmentVariable("THERMO_TRAY_PICTURES");
    for (const Shown& shown : kShown) {
        for (const PanelColour colour : {PanelColour::Yellow, PanelColour::ButtonFace}) {
            for (const int size : kTrayPictureSizes) {
                const QImage picture =
                    trayPictureImage({QString::fromLatin1(shown.cells), colour}, size);
                ASSERT_EQ(picture.size(), QSize(size, size));
                QString name = QString::fromLatin1(shown.cells).trimmed();
                if (name.isEmpty()) name = QStringLiteral("waiting");
                name = QStringLiteral("tray-%1-%2-%3.png")
                           .arg(name, colour == PanelColour::Yellow ? "idle" : "measuring")
                           .arg(size);
                const QString path = dir.filePath(name);
                ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
                const QImage back(path);
                EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32),
                          picture.convertToFormat(QImage::Format_ARGB32))
                    << name.toStdString();
                if (!keep.isEmpty()) picture.save(QDir(keep).filePath(name), "PNG");
            }
        }
    }
}

TEST(TrayPicture, InkStaysInsideTheFrameAndIsDarkAndLargeEnoughToRead) {
    for (const Shown& shown : kShown) {
        for (const PanelColour colour : {PanelColour::Yellow, PanelColour::ButtonFace}) {
            for (const int size : kTrayPictureSizes) {
                SCOPED_TRACE(::testing::Message()
                             << '"' << shown.cells << "\" at " << size << " px"
                             << (colour == PanelColour::Yellow ? " idle" : ""));
                const Ink ink = inkOf(
                    trayPictureImage({QString::fromLatin1(shown.cells), colour}, size), colour);
                ASSERT_GT(ink.changedCount, 0);
                // The outer ring is the frame's alone, and a pixel of tile
                // separates the frame from anything drawn.
                EXPECT_TRUE(QRect(2, 2, size - 4, size - 4).contains(ink.bounds))
                    << ink.bounds.x() << ',' << ink.bounds.y() << ' ' << ink.bounds.width() << 'x'
                    << ink.bounds.height();
                // Mostly solid ink, not a grey smear of edges.
                EXPECT_GE(ink.darkCount * 2, ink.changedCount);
                if (shown.kind == TrayPictureKind::Reading && size >= 22) {
                    // Digits a third of the icon high at least, and spread
                    // over most of its width.
                    EXPECT_GE(ink.bounds.height() * 3, size);
                    EXPECT_GE(ink.bounds.width() * 10, size * 7);
                }
                if (size >= 22 && shown.marks > 0) {
                    EXPECT_EQ(marks(ink), shown.marks);
                }
            }
        }
    }
}

TEST(TrayPicture, NoTwoThingsShownLookAlikeAt22Pixels) {
    // The sign and the tenths must show, the no-reading mark must be no
    // reading, and nothing-yet must be neither.
    const char* const cells[] = {" 21.5", " 21.6", " 27.5", "-10.1", " 10.1",
                                 "125.0", " 12.5", " -0.5", " --.-", ""};
    for (const PanelColour colour : {PanelColour::Yellow, PanelColour::ButtonFace}) {
        std::vector<QImage> pictures;
        for (const char* c : cells)
            pictures.push_back(trayPictureImage({QString::fromLatin1(c), colour}, 22));
        for (std::size_t i = 0; i < pictures.size(); ++i)
            for (std::size_t j = i + 1; j < pictures.size(); ++j)
                EXPECT_GE(differingPixels(pictures[i], pictures[j]), 8)
                    << '"' << cells[i] << "\" and \"" << cells[j] << '"';
    }
}

TEST(TrayPicture, MeasuringChangesTheTileAndNotTheInk) {
    for (const Shown& shown : kShown) {
        for (const int size : {22, 48}) {
            SCOPED_TRACE(::testing::Message() << '"' << shown.cells << "\" at " << size << " px");
            const QString cells = QString::fromLatin1(shown.cells);
            const QImage idle = trayPictureImage({cells, PanelColour::Yellow}, size);
            const QImage measuring = trayPictureImage({cells, PanelColour::ButtonFace}, size);
            // Inside the frame, beside the ink.
            EXPECT_EQ(idle.pixelColor(1, size / 2), QColor(255, 255, 0));
            EXPECT_EQ(measuring.pixelColor(1, size / 2), QColor(255, 255, 255));
            // The thermometer's glass and outline are greys that blend
            // with the tile; everything else is the same ink on either.
            if (shown.kind != TrayPictureKind::Waiting) {
                EXPECT_EQ(inkOf(idle, PanelColour::Yellow).dark,
                          inkOf(measuring, PanelColour::ButtonFace).dark);
            }
        }
    }
    // Dark red on either tile reads at least as well as 7:1.
    for (const PanelColour colour : {PanelColour::Yellow, PanelColour::ButtonFace})
        EXPECT_GE(contrast(trayInkColour(), trayTileColour(colour)), 7.0);
}

TEST(TrayPicture, TheSameInputsGiveTheSamePicture) {
    const TrayPicture picture{QStringLiteral(" 21.5"), PanelColour::ButtonFace};
    EXPECT_EQ(trayPictureImage(picture, 24), trayPictureImage(picture, 24));
}

// The wiring, on the whole program over the simulated adapter.

TEST(TrayIconWiring, ItsMenuHoldsTheMainWindowsOwnActions) {
    ProgramFixture f;
    f.start();
    TrayIcon tray(f.window(), f.form1());
    ASSERT_NE(tray.contextMenu(), nullptr);
    EXPECT_EQ(tray.systemTrayIcon().contextMenu(), tray.contextMenu());
    const QList<QAction*> mine = tray.contextMenu()->actions();
    EXPECT_EQ(mine, f.form1().PopupMenu1()->actions());
    EXPECT_TRUE(mine.contains(f.form1().MStart1()));
    EXPECT_TRUE(mine.contains(f.form1().MExit1()));
}

TEST(TrayIconWiring, StartFromTheTrayStopsAndRestartsMeasuringAsTheWindowsMenuDoes) {
    ProgramFixture f;
    f.start();
    TrayIcon tray(f.window(), f.form1());
    ASSERT_TRUE(f.window().startChecked());
    // The item as the tray's menu offers it.
    const QList<QAction*> items = tray.contextMenu()->actions();
    const auto found = std::find_if(items.begin(), items.end(), [](QAction* item) {
        return QString(item->text()).remove(QLatin1Char('&')) == QStringLiteral("Start");
    });
    ASSERT_NE(found, items.end());
    QAction* start = *found;

    start->trigger();
    EXPECT_FALSE(f.window().startChecked());
    EXPECT_FALSE(f.window().timer1Enabled());
    EXPECT_FALSE(f.program->timer().isActive());
    EXPECT_FALSE(f.form1().MStart1()->isChecked());
    EXPECT_EQ(tray.picture().colour, PanelColour::Yellow);

    start->trigger();
    EXPECT_TRUE(f.window().startChecked());
    EXPECT_TRUE(f.program->timer().isActive());
    EXPECT_TRUE(start->isChecked());
    EXPECT_EQ(tray.picture().colour, PanelColour::ButtonFace);

    // Disabled in the window, disabled in the tray: the port is let go.
    f.window().StopCycle();
    EXPECT_FALSE(start->isEnabled());
    start->trigger();
    EXPECT_TRUE(f.window().startChecked());
}

TEST(TrayIconWiring, PictureAndTooltipFollowTheReadingAndRedrawOnlyOnAChange) {
    ProgramFixture f;
    f.start();
    TrayIcon tray(f.window(), f.form1());
    EXPECT_EQ(tray.picture(), (TrayPicture{QStringLiteral("--.-"), PanelColour::ButtonFace}));
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), QStringLiteral("COM1 no reading"));
    EXPECT_FALSE(tray.systemTrayIcon().icon().isNull());
    const QList<QSize> sizes = tray.systemTrayIcon().icon().availableSizes();
    for (const int size : {16, 22, 24, 32, 48})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;

    f.bus.sensor().setTemperature(23.5);
    f.tick(5);
    EXPECT_EQ(tray.picture().cells, QStringLiteral(" 23.5"));
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), QStringLiteral("COM1 23.5 °C"));
    const QImage drawn = tray.systemTrayIcon().icon().pixmap(24, 24).toImage();
    EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32),
              trayPictureImage({QStringLiteral(" 23.5"), PanelColour::ButtonFace}, 24)
                  .convertToFormat(QImage::Format_ARGB32));
    const qint64 key = tray.systemTrayIcon().icon().cacheKey();

    // The same reading again, and changes the picture does not show.
    f.tick(5);
    f.window().setWindowCaption(QStringLiteral("elsewhere"));
    f.window().setLeft(f.window().left() + 10);
    f.window().MAlwaysonTop1Click();
    EXPECT_EQ(tray.systemTrayIcon().icon().cacheKey(), key);

    // A jump that large is shown once the next reading confirms it.
    f.bus.sensor().setTemperature(-10.125);
    f.tick(10);
    EXPECT_EQ(tray.picture().cells, QStringLiteral("-10.1"));
    EXPECT_NE(tray.systemTrayIcon().icon().cacheKey(), key);
}

// The reading the cycle shows for `sixteenths`; none for no reading.
std::optional<ShownReading> onShow(std::optional<std::int16_t> sixteenths) {
    if (!sixteenths) return std::nullopt;
    ShownReading reading;
    reading.rawSixteenths = *sixteenths;
    return reading;
}

TEST(TrayToolTip, SaysWhatTheCellsShowWithThePort) {
    struct Case {
        std::int32_t port;
        std::optional<std::int16_t> sixteenths;  // none: no reading on show
        bool measuring;
        const char* tip;
    };
    const Case cases[] = {
        {1, 344, true, "COM1 21.5 °C"},
        {2, -162, true, "COM2 -10.1 °C"},
        {4, 2000, true, "COM4 125.0 °C"},
        {1, std::nullopt, true, "COM1 no reading"},
        {3, std::nullopt, true, "COM3 no reading"},
        {1, 344, false, "COM1 21.5 °C (not measuring)"},
        {0, std::nullopt, false, "No port, no reading (not measuring)"},
        {0, std::nullopt, true, "No port, no reading"},
        {5, 304, true, "COM5 19.0 °C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trayToolTip(c.port, onShow(c.sixteenths), c.measuring), QString::fromUtf8(c.tip))
            << c.port << " " << c.sixteenths.value_or(-9999);
}

TEST(TrayToolTip, SaysWhenTheSensorKeepsLosingPower) {
    EXPECT_EQ(trayToolTip(1, std::nullopt, true, true),
              QStringLiteral("COM1 no reading, sensor losing power"));
    EXPECT_EQ(trayToolTip(2, onShow(344), false, true),
              QStringLiteral("COM2 21.5 °C, sensor losing power (not measuring)"));
}

TEST(TrayIconWiring, TheTooltipTellsOfASensorLosingPower) {
    ProgramFixture f;
    f.start();
    TrayIcon tray(f.window(), f.form1());
    tray.followCycle(f.program->cycle());
    f.bus.sensor().setSupplyCollapse(true);
    f.tick(15);
    EXPECT_EQ(tray.systemTrayIcon().toolTip(),
              QStringLiteral("COM1 no reading, sensor losing power"));
}

TEST(TrayIconWiring, TheTooltipTellsNoReadingWhileTheTitleKeepsTheLastOne) {
    ProgramFixture f;
    f.start();
    TrayIcon tray(f.window(), f.form1());
    f.bus.sensor().setTemperature(21.5);
    f.tick(5);
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), QStringLiteral("COM1 21.5 °C"));
    f.bus.removeSensor();
    f.tick(5);
    ASSERT_EQ(f.window().cellsText().trimmed(), QStringLiteral("--.-"));
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), QStringLiteral("COM1 no reading"));
    f.form1().MStart1()->trigger();
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), QStringLiteral("COM1 no reading (not measuring)"));
}

// The tray's menu while a modal window is open, checked from inside its loop.
struct TrayDuringModal {
    QStringList items;
    QString modalTitle;
    bool modalActiveAfterClick = false;
};

TrayDuringModal lookWhileModal(ProgramFixture& f, TrayIcon& tray,
                               const std::function<void()>& open) {
    TrayDuringModal seen;
    whileModal([&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) seen.modalTitle = modal->windowTitle();
        // Already changed when the window opened, before any menu is asked for.
        for (QAction* item : tray.contextMenu()->actions())
            if (!item->isSeparator()) seen.items << item->text();
        // Whatever the menu offers must not reach the main window's actions.
        for (QAction* item : tray.contextMenu()->actions()) item->trigger();
        emit tray.systemTrayIcon().activated(QSystemTrayIcon::Trigger);
        seen.modalActiveAfterClick =
            QApplication::activeModalWidget() == modal && modal && modal->isVisible();
    });
    open();
    (void)f;
    return seen;
}

// While the weather file cannot be written the tooltip says so and why, as
// the readings go on; the next write that succeeds takes it away.
TEST(TrayIconWiring, TheTooltipSaysWhyTheWeatherFileIsNotWritten) {
    ProgramFixture f;
    const std::string folder = f.path("missing");
    f.writeSettings({"COM port=1", "UI-View Path=" + folder + "/wx.txt", "Interval=1"});
    f.start();
    TrayIcon tray(f.window(), f.form1());
    tray.followWeatherFile(f.program->station().cycle());
    f.bus.sensor().setTemperature(21.5);
    f.tick(300);
    QCoreApplication::processEvents();
    f.tick(10);
    EXPECT_EQ(tray.systemTrayIcon().toolTip(),
              QStringLiteral("COM1 21.5 °C\nWeather file not written: File not found."));
    QDir().mkpath(QString::fromStdString(folder));
    f.tick(5);
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), QStringLiteral("COM1 21.5 °C"));
}

TEST(TrayIconWiring, WhileAModalWindowIsOpenTheMenuOnlyBringsItUp) {
    ProgramFixture f;
    f.start();
    TrayIcon tray(f.window(), f.form1());
    const QList<QAction*> normal = f.form1().PopupMenu1()->actions();
    ASSERT_EQ(tray.contextMenu()->actions(), normal);

    const TrayDuringModal setup = lookWhileModal(f, tray, [&] { f.program->MSetup1Click(); });
    EXPECT_EQ(setup.modalTitle, QStringLiteral("Setup"));
    EXPECT_EQ(setup.items, QStringList{QStringLiteral("Show Setup")});
    EXPECT_TRUE(setup.modalActiveAfterClick);
    // Nothing of the window's menu ran: no second Setup, no Exit, Start as
    // Setup's close left it.
    EXPECT_EQ(f.finished, 0);
    EXPECT_TRUE(f.window().startChecked());
    EXPECT_EQ(tray.contextMenu()->actions(), normal);

    const TrayDuringModal circuit = lookWhileModal(f, tray, [&] { f.program->MInterface1Click(); });
    EXPECT_EQ(circuit.items, QStringList{QStringLiteral("Show RS-232C Adapter Circuit")});
    EXPECT_EQ(tray.contextMenu()->actions(), normal);
    EXPECT_EQ(f.finished, 0);
}

TEST(TrayIconWiring, BeforeTheThermometerIsShownItShowsNothingYetAndBringsNothingUp) {
    ProgramFixture f;
    f.create();
    TrayIcon tray(f.window(), f.form1());
    // The cells still hold their first "  0.0", which is no reading.
    EXPECT_EQ(trayPictureKind(tray.picture().cells), TrayPictureKind::Waiting);
    EXPECT_FALSE(tray.systemTrayIcon().isVisible());
    emit tray.systemTrayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(f.form1().isVisible());

    f.program->FormShow();
    EXPECT_TRUE(tray.systemTrayIcon().isVisible());
    EXPECT_EQ(tray.picture().cells, QStringLiteral("--.-"));
}

TEST(TrayIconWiring, ALeftClickRestoresAndRaisesTheThermometer) {
    ProgramFixture f;
    f.start();
    TrayIcon tray(f.window(), f.form1());
    f.form1().MMinimalize1()->trigger();
    ASSERT_TRUE(f.form1().isMinimized());

    // Other clicks leave it where it is.
    emit tray.systemTrayIcon().activated(QSystemTrayIcon::Context);
    emit tray.systemTrayIcon().activated(QSystemTrayIcon::MiddleClick);
    EXPECT_TRUE(f.form1().isMinimized());

    emit tray.systemTrayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(f.form1().isMinimized());
    EXPECT_TRUE(f.form1().isVisible());
    // Always on Top survives the restore.
    EXPECT_TRUE(f.form1().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(f.form1().pos(), QPoint(f.window().left(), f.window().top()));
}

TEST(ProgramTray, OnlyWhereTheDesktopHasATrayAndWithoutAWordOtherwise) {
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.contains(QLatin1String("Tray"), Qt::CaseInsensitive)) warnings << text;
        });
    {
        ProgramFixture f;
        Program& program = f.start();
        EXPECT_EQ(program.tray() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
        // Offscreen there is no tray: the window alone shows the reading.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            EXPECT_TRUE(f.form1().isVisible());
            EXPECT_TRUE(program.timer().isActive());
        }
        program.MExit1Click();
        EXPECT_EQ(f.finished, 1);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace thermo::testing
