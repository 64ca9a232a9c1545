// Where a centred window goes, and how a window is kept on the screen.

#include "widgets/centring.h"
#include "widgets/screen_fit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

struct CentreCase {
    const char* name;
    QSize window;
    std::optional<QRect> parent;
    QPoint expected;
};

class Centring : public testing::TestWithParam<CentreCase> {};

TEST_P(Centring, Position) {
    const CentreCase& c = GetParam();
    EXPECT_EQ(gu::centred_position(c.window, c.parent, QRect(0, 0, 1280, 1024)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Centring,
    testing::Values(CentreCase{"OverParent50Down", {300, 200}, QRect(100, 100, 800, 600), {350, 350}},
                    CentreCase{"NearTopLeftNeverNegative", {600, 500}, QRect(0, -300, 200, 100), {0, 0}},
                    CentreCase{"NoParentOnScreen", {280, 24}, std::nullopt, {500, 500}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FitCase {
    const char* name;
    QRect frame;
    QPoint expected;
};

class ScreenFit : public testing::TestWithParam<FitCase> {};

// A 1024x768 screen with a 30 px panel at its top.
TEST_P(ScreenFit, Position) {
    EXPECT_EQ(gu::fitted_position(GetParam().frame, QRect(0, 30, 1024, 738)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ScreenFit,
    testing::Values(FitCase{"InsideStays", QRect(100, 100, 300, 200), {100, 100}},
                    FitCase{"FillsTheAreaExactly", QRect(0, 30, 1024, 738), {0, 30}},
                    FitCase{"PastTheRightMovesLeft", QRect(900, 100, 300, 200), {724, 100}},
                    FitCase{"PastTheBottomMovesUp", QRect(100, 700, 300, 200), {100, 568}},
                    FitCase{"UnderThePanelMovesDown", QRect(-50, 0, 300, 200), {0, 30}},
                    FitCase{"TooLargeKeepsTheTopLeftInside", QRect(500, 400, 1200, 900), {0, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

// A dialog centred over a window in the screen's bottom-right corner opens whole.
TEST(ScreenFitWindows, CentredOverAWindowInTheCorner) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget parent;
    parent.setGeometry(available.right() - 150, available.bottom() - 100, 150, 100);
    QDialog dialog;
    dialog.resize(400, 300);
    gu::two_center(&dialog, &parent);
    EXPECT_TRUE(available.contains(QRect(dialog.pos(), dialog.size()))) << dialog.x() << "," << dialog.y();
    EXPECT_EQ(dialog.x() + dialog.width(), available.left() + available.width());
    EXPECT_EQ(dialog.y() + dialog.height(), available.top() + available.height());
}

// Guards the first start with an unreadable file: its box comes before the main window is shown, and
// centring over a window that is nowhere yet put it near the screen's top-left corner.
TEST(ScreenFitWindows, ParentNotShownYetCentresOnTheScreen) {
    QWidget main_window;
    main_window.resize(400, 300);
    QDialog box;
    box.resize(300, 200);
    gu::two_center(&box, &main_window);
    QDialog alone;
    alone.resize(300, 200);
    gu::two_center(&alone);
    EXPECT_EQ(box.pos(), alone.pos());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_GT(box.x(), screen.width() / 4) << box.x() << "," << box.y();
}

} // namespace
