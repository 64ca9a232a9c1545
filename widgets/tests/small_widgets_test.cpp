// Link labels, tooltips, scrolled widgets and the icons.

#include "widgets/balloon_help.h"
#include "widgets/command_action.h"
#include "widgets/icons.h"
#include "widgets/link_label.h"
#include "widgets/scrolled.h"
#include "testsupport/wait_until.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// While the bound object is disabled, the label has no underline, sets no cursor, and a click runs
// nothing. Once the object is "normal", the label is underlined, coloured dark blue, shows a
// pointing hand, and a click invokes the object once.
TEST(LinkLabel, FollowsItsCommandObject) {
    int runs = 0;
    gu::CommandAction edit("action.x01bypop.editEMF", [&](const QStringList&) { return QVariant(++runs); },
                           "disabled");
    gu::LinkLabel label("Edit definitions");
    label.bind_action(&edit);
    label.resize(120, 20);
    EXPECT_FALSE(label.font().underline());
    EXPECT_FALSE(label.testAttribute(Qt::WA_SetCursor));
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    edit.set_state("normal");
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor("darkblue"));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

struct BalloonCase {
    const char* name;
    QRect widget;
    QPoint expected;
};

class BalloonPlace : public testing::TestWithParam<BalloonCase> {};

// The balloon is 60×20 on an 800×600 screen, centred under the widget. Below: 100+12−30 = 82
// across, 100+24+5 = 129 down. At the bottom: 570−20−5 = 545. On the left, −18 is clamped to 0. On
// the right, 765 is clamped to 800−60 = 740.
TEST_P(BalloonPlace, BelowOrAboveCentredInsideTheScreen) {
    EXPECT_EQ(gu::balloon_position(GetParam().widget, QSize(60, 20), QRect(0, 0, 800, 600)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Widgets, BalloonPlace,
    testing::Values(BalloonCase{"Below", QRect(100, 100, 24, 24), {82, 129}},
                    BalloonCase{"AboveAtScreenBottom", QRect(100, 570, 24, 24), {82, 545}},
                    BalloonCase{"KeptInsideOnTheLeft", QRect(0, 100, 24, 24), {0, 129}},
                    BalloonCase{"KeptInsideOnTheRight", QRect(790, 100, 10, 24), {740, 129}}),
    [](const auto& info) { return std::string(info.param.name); });

// balloon_help gives back the text it registered. An Enter event leaves the balloon pending with
// its window hidden. The window then appears within three seconds showing the text, and a Leave
// event hides it again.
TEST(BalloonHelp, ShownAfterTheDelayAndGoneOnLeave) {
    QWidget button;
    button.resize(40, 20);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(gu::balloon_help(&button, "Open a rule file"), QStringLiteral("Open a rule file"));
    QCursor::setPos(button.mapToGlobal(QPoint(10, 10)));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(gu::BalloonHelp::instance().is_pending());
    QLabel* tip = gu::BalloonHelp::instance().window();
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(tip->isVisible());  // not before half a second
    ASSERT_TRUE(dovrel::test::wait_until([&] { return tip->isVisible(); }, 3000));
    EXPECT_EQ(tip->text(), QStringLiteral("Open a rule file"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(tip->isVisible());
}

// The bar's visibility changes only after the editor lays out its text, so the test polls for it.
// The vertical bar must be absent for one line and present after 40 more lines. The horizontal bar
// stays hidden throughout.
TEST(Scrolled, VerticalBarOnlyWhileTextOverflows) {
    QPlainTextEdit text;
    gu::make_scrolled(&text);
    text.resize(200, 120);
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    text.setPlainText("one line");
    ASSERT_TRUE(dovrel::test::wait_until([&] { return !text.verticalScrollBar()->isVisible(); }, 5000));
    for (int i = 0; i < 40; ++i) text.appendPlainText("more");
    ASSERT_TRUE(dovrel::test::wait_until([&] { return text.verticalScrollBar()->isVisible(); }, 5000));
    EXPECT_FALSE(text.horizontalScrollBar()->isVisible());
}

// There must be exactly 32 names. Each must load and render a 16×16 pixmap, and an unknown name
// must give a null icon.
TEST(Icons, EveryIconLoads) {
    ASSERT_EQ(gu::icon_names().size(), 32);
    for (const QString& name : gu::icon_names()) {
        const QIcon icon = gu::icon(name);
        EXPECT_FALSE(icon.isNull()) << name.toStdString();
        EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << name.toStdString();
    }
    EXPECT_TRUE(gu::icon("no-such-icon").isNull());
}

} // namespace
