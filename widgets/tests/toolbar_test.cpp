// The one-row toolbar: items from a specification list, command-object buttons, tips.

#include "widgets/command_action.h"
#include "widgets/status_text.h"
#include "widgets/toolbar.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using gu::ToolItem;

namespace {

// Guards the toolbar mend: a button shows its object's state from creation, not only after the
// object's first change.
TEST(Toolbar, ActionButtonFollowsItsObjectFromCreation) {
    // The command object has no callback and starts "disabled". The button must show that state
    // when it is created and follow the change to "normal". Toolbar buttons never take keyboard
    // focus.
    gu::CommandAction paste("action.Edit.paste", nullptr, "disabled");
    gu::Toolbar bar;
    bar.set_toolspec({ToolItem::make_action(QIcon(), "Paste", &paste, "Paste rules")});
    auto* button = bar.findChild<QToolButton*>("item0");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    paste.set_state("normal");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
}

// A separator takes a column, so the first list fills three. Setting a new list deletes the old
// widgets, leaving one tool button. Items are named by their column, so the line edit is "item1".
TEST(Toolbar, ConfiguringTheSpecAgainLeavesOnlyTheNewItems) {
    int clicks = 0;
    gu::Toolbar bar;
    bar.set_toolspec({ToolItem::make_command(QIcon(), "New", [] {}), ToolItem::make_separator(),
                      ToolItem::make_command(QIcon(), "Open", [] {})});
    EXPECT_EQ(bar.column_count(), 3);
    bar.set_toolspec({ToolItem::make_command(QIcon(), "Save", [&] { ++clicks; }, "Save the file"),
                      ToolItem::make_widget([](QWidget* p) { return new QLineEdit(p); }, "Search")});
    EXPECT_EQ(bar.column_count(), 2);
    EXPECT_EQ(bar.findChildren<QToolButton*>().size(), 1);
    auto* save = bar.findChild<QToolButton*>("item0");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), QStringLiteral("Save"));
    EXPECT_NE(bar.findChild<QLineEdit*>("item1"), nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // Items stay packed to the left: only the column after the last one stretches.
    auto* grid = static_cast<QGridLayout*>(bar.layout());
    EXPECT_EQ(grid->columnStretch(0), 0);
    EXPECT_EQ(grid->columnStretch(1), 0);
    EXPECT_EQ(grid->columnStretch(2), 1);
}

// An Enter event on an item with a tip writes the tip to the status text, and a Leave event
// empties it.
TEST(Toolbar, PointerOverAnItemShowsItsTip) {
    gu::Toolbar bar;
    bar.set_toolspec({ToolItem::make_command(QIcon(), "New", [] {}, "New rule file")});
    QWidget* item = bar.findChild<QWidget*>("item0");
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(item, &enter);
    EXPECT_EQ(gu::status_text().text(), QStringLiteral("New rule file"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(item, &leave);
    EXPECT_EQ(gu::status_text().text(), QString());
}

} // namespace
