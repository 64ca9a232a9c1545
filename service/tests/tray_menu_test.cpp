// The tray menu's entries, and a picture of it for review (saved in the build tree).

#include "service/hosts/desktop_tray.h"
#include "testsupport/scratch_env.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

using namespace dovrel::service;

// The header is found by its object name, not by its place among the actions, and the test
// requires exactly four actions with the separator second.
TEST(TrayMenu, EntriesInOrderAndScreenshot) {
    int edits = 0, stops = 0;
    auto menu = build_tray_menu("COM1", [&] { ++edits; }, [&] { ++stops; });
    auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    auto* header = menu->findChild<QLabel*>("trayHeaderLabel");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "Dovrel [COM1:]");
    EXPECT_TRUE(header->font().bold());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Edit the Rules");
    EXPECT_TRUE(actions[2]->font().bold());
    EXPECT_EQ(actions[3]->text(), "Stop Dovrel service");
    // Each action is triggered once, and a count of one per callback shows that neither action
    // fires the other's handler or fires twice.
    actions[2]->trigger();
    actions[3]->trigger();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(stops, 1);

    // adjustSize gives the menu its laid-out size before the grab, because the test never shows
    // it.
    menu->adjustSize();
    const QString shot = QString::fromStdString(dovrel::test::binary_dir() + "/tray-menu.png");
    EXPECT_TRUE(menu->grab().save(shot));
}
