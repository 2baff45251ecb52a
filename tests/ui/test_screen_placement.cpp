// Where the thermometer opens: a saved position whose caption bar can be
// reached stays; any other moves onto the nearest screen, whole.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "tests/ui/program_fixture.h"
#include "ui/caption_bar.h"
#include "ui/main_window.h"
#include "ui/screen_placement.h"

namespace thermo::testing {
namespace {

// The thermometer's own size: 150 x 78 with its 16-pixel caption bar inside
// a 1-pixel frame.
constexpr int kWidth = TForm1::kClientWidth + 2 * TForm1::kBorder;
constexpr int kHeight = CaptionBar::kHeight + TForm1::kClientHeight + 2 * TForm1::kBorder;

QPoint placed(QPoint at, const QList<QRect>& areas) {
    const QRect window(at, QSize(kWidth, kHeight));
    const QRect caption(at + QPoint(1, 1), QSize(kWidth - 2, CaptionBar::kHeight));
    return reachablePosition(window, caption, areas);
}

struct PlacementCase {
    const char* name;
    QPoint saved;
    QPoint opens;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

// One 1280 x 1024 screen with a 24-pixel panel along its top.
const QList<QRect> kOneScreen{QRect(0, 24, 1280, 1000)};

class OneScreen : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(OneScreen, OpensWhereTheCaptionBarCanBeReached) {
    EXPECT_EQ(placed(GetParam().saved, kOneScreen), GetParam().opens);
}

INSTANTIATE_TEST_SUITE_P(
    Saved, OneScreen,
    ::testing::Values(PlacementCase{"Inside", {221, 180}, {221, 180}},
                      // 40 pixels of caption bar on screen are enough to drag it back.
                      PlacementCase{
                          "FortyPixelsLeftOnTheRight", {1280 - 41, 500}, {1280 - 41, 500}},
                      PlacementCase{"ThirtyNineOnTheRight", {1280 - 40, 500}, {1280 - kWidth, 500}},
                      PlacementCase{"FortyOnTheLeft", {41 - kWidth, 500}, {41 - kWidth, 500}},
                      PlacementCase{"ThirtyNineOnTheLeft", {40 - kWidth, 500}, {0, 500}},
                      PlacementCase{"FarRight", {3000, 155}, {1280 - kWidth, 155}},
                      PlacementCase{"FarLeftAndAbove", {-5000, -5000}, {0, 24}},
                      // The caption bar under the panel is out of reach, even one row of it.
                      PlacementCase{"CaptionUnderThePanel", {300, 10}, {300, 24}},
                      PlacementCase{"CaptionOneRowUnder", {300, 24 - 2}, {300, 24}},
                      PlacementCase{"CaptionJustBelowThePanel", {300, 24 - 1}, {300, 24 - 1}},
                      // The rest of the window may hang below the screen's edge.
                      PlacementCase{"CaptionOnTheLastRows", {300, 1024 - 17}, {300, 1024 - 17}},
                      PlacementCase{"CaptionOffTheBottom", {300, 1024 - 16}, {300, 1024 - kHeight}},
                      PlacementCase{"FarBelow", {600, 9000}, {600, 1024 - kHeight}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ScreenPlacement, OfTwoScreensTheNearestTakesIt) {
    // A laptop's 1366 x 768 with an external 1920 x 1080 on its right,
    // top-aligned.
    const QList<QRect> two{QRect(0, 0, 1366, 768), QRect(1366, 0, 1920, 1080)};
    // On the external screen, below the laptop's bottom edge: fine.
    EXPECT_EQ(placed({2000, 900}, two), QPoint(2000, 900));
    // In the gap below the laptop screen: the laptop is nearer.
    EXPECT_EQ(placed({300, 900}, two), QPoint(300, 768 - kHeight));
    // Beyond the external screen's right edge.
    EXPECT_EQ(placed({4000, 100}, two), QPoint(1366 + 1920 - kWidth, 100));
    // The external screen unplugged: back on the laptop.
    EXPECT_EQ(placed({2000, 900}, {QRect(0, 0, 1366, 768)}), QPoint(1366 - kWidth, 768 - kHeight));
    // Straddling the two: its caption bar is reachable on the left one.
    EXPECT_EQ(placed({1300, 100}, two), QPoint(1300, 100));
}

TEST(ScreenPlacement, AScreenSmallerThanTheWindowTakesItAtItsTopLeft) {
    EXPECT_EQ(placed({500, 500}, {QRect(10, 20, 100, 50)}), QPoint(10, 20));
    EXPECT_EQ(placed({500, 500}, {}), QPoint(500, 500));
}

TEST(ProgramStart, ASavedPositionOffTheScreenOpensOnItAndIsSavedAsItNowIs) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ProgramFixture f;
    f.writeSettings({"Left=" + std::to_string(area.right() + 3000), "Top=155", "COM port=0"});
    f.start();
    ASSERT_TRUE(f.form1().isVisible());
    const QPoint expected(area.x() + area.width() - f.form1().width(), 155);
    EXPECT_EQ(f.form1().pos(), expected);
    EXPECT_EQ(QPoint(f.window().left(), f.window().top()), expected);
    f.program->MExit1Click();
    EXPECT_EQ(f.savedInteger("Left"), expected.x());
    EXPECT_EQ(f.savedInteger("Top"), 155);
}

TEST(ProgramStart, AReachableSavedPositionIsKeptAsItIs) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ProgramFixture f;
    const int left = area.x() + area.width() - 41;
    f.writeSettings({"Left=" + std::to_string(left), "Top=200", "COM port=0"});
    f.start();
    EXPECT_EQ(f.form1().pos(), QPoint(left, 200));
}

}  // namespace
}  // namespace thermo::testing
