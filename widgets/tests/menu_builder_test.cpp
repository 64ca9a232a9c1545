// Menus from specification lists: labels, command-object entries, cascades, dynamic groups and tips.

#include "widgets/command_action.h"
#include "widgets/menu_builder.h"
#include "widgets/status_text.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

using gu::MenuEntry;

namespace {

// Lists each entry's text, with "--" for a separator, so one comparison checks both the labels and
// where the separators sit.
QStringList texts(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return out;
}

// The first build_menu call appends four entries. The second call passes position 1, so "Save
// &As..." lands between "&Save" and the separator. The cascade is found under "sub2", which
// matches the place it had in the list it was built from (2), not its later place in the menu (3).
TEST(MenuBuilder, EntriesLabelsCascadesAndPositions) {
    QMenu menu;
    int saved = 0;
    gu::build_menu(&menu, {MenuEntry::make_command("&Save", [&] { ++saved; }, "Save the file"),
                           MenuEntry::make_separator(),
                           MenuEntry::make_submenu("&Recent", {MenuEntry::make_command("&1 a", [] {})}),
                           MenuEntry::make_command("E&xit", [] {})});
    gu::build_menu(&menu, {MenuEntry::make_command("Save &As...", [] {})}, 1);
    EXPECT_EQ(texts(menu), QStringList({"&Save", "Save &As...", "--", "&Recent", "E&xit"}));
    auto* sub = menu.findChild<QMenu*>("sub2");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(texts(*sub), QStringList({"&1 a"}));
    // Triggering the first entry runs the "&Save" command exactly once.
    menu.actions()[0]->trigger();
    EXPECT_EQ(saved, 1);
}

// An entry made from a command object is enabled only while the object's state is "normal". The
// state must already show when the entry is created, and each later set_state must reach the
// entry.
TEST(MenuBuilder, ActionEntryFollowsItsObjectFromCreation) {
    gu::CommandAction save("action.File.save", [](const QStringList&) { return QVariant(); }, "disabled");
    QMenuBar bar;
    gu::build_menu(&bar, {MenuEntry::make_submenu("&File", {MenuEntry::make_action("&Save", &save, "tip")})});
    QAction* entry = bar.findChild<QMenu*>("sub0")->actions()[0];
    EXPECT_FALSE(entry->isEnabled());  // created while the object is disabled
    save.set_state("normal");
    EXPECT_TRUE(entry->isEnabled());
    save.set_state("disabled");
    EXPECT_FALSE(entry->isEnabled());
}

// While the object is "disabled", invoking it directly runs nothing, so runs stays 0. After
// set_state("normal"), triggering the menu entry runs the callback once.
TEST(MenuBuilder, InvokingADisabledObjectFromTheEntryDoesNothing) {
    int runs = 0;
    gu::CommandAction cut("action.Edit.cut", [&](const QStringList&) { return QVariant(++runs); }, "disabled");
    QMenu menu;
    gu::build_menu(&menu, {MenuEntry::make_action("Cu&t", &cut)});
    cut.invoke();  // as a key binding would
    EXPECT_EQ(runs, 0);
    cut.set_state("normal");
    menu.actions()[0]->trigger();
    EXPECT_EQ(runs, 1);
}

// A dynamic group adds nothing when the menu is built; its entries appear only when
// regenerate_dynamic_groups asks the generator again. When the generator returns fewer entries,
// the surplus ones are removed. Each remaining tip stays with its own entry, so "E&xit" at index
// 3, moved from index 5, still has "leave".
TEST(MenuBuilder, DynamicGroupShrinksAndTipsStayWithTheirEntries) {
    QList<MenuEntry> files = {MenuEntry::make_command("&1 a", [] {}, "open a"),
                              MenuEntry::make_command("&2 b", [] {}, "open b"),
                              MenuEntry::make_command("&3 c", [] {}, "open c"), MenuEntry::make_separator()};
    QMenu menu;
    gu::build_menu(&menu, {MenuEntry::make_command("&New", [] {}, "new file"),
                           MenuEntry::make_dynamic("recent", [&] { return files; }),
                           MenuEntry::make_command("E&xit", [] {}, "leave")});
    EXPECT_EQ(texts(menu), QStringList({"&New", "E&xit"}));  // filled at the first posting
    gu::regenerate_dynamic_groups(&menu);
    EXPECT_EQ(texts(menu), QStringList({"&New", "&1 a", "&2 b", "&3 c", "--", "E&xit"}));
    // Erasing indices 1 and 2 removes "&2 b" and "&3 c", leaving "&1 a" and the separator.
    files.erase(files.begin() + 1, files.begin() + 3);  // two entries fewer
    gu::regenerate_dynamic_groups(&menu);
    EXPECT_EQ(texts(menu), QStringList({"&New", "&1 a", "--", "E&xit"}));
    EXPECT_EQ(gu::tip_of(menu.actions()[1]), QStringLiteral("open a"));
    EXPECT_EQ(gu::tip_of(menu.actions()[3]), QStringLiteral("leave"));
}

TEST(MenuBuilder, TwoDynamicGroupsKeepTheirPlaces) {
    int n = 1;
    // Each generator captures n by reference, so changing n before regenerating changes how many
    // entries both groups yield. The prefix is copied into the closure.
    auto gen = [&](const QString& prefix) {
        return [&n, prefix] {
            QList<MenuEntry> out;
            for (int i = 0; i < n; ++i) out << MenuEntry::make_command(prefix + QString::number(i), [] {});
            return out;
        };
    };
    QMenu menu;
    gu::build_menu(&menu, {MenuEntry::make_dynamic("a", gen("a")), MenuEntry::make_command("mid", [] {}),
                           MenuEntry::make_dynamic("b", gen("b")), MenuEntry::make_command("end", [] {})});
    gu::regenerate_dynamic_groups(&menu);
    EXPECT_EQ(texts(menu), QStringList({"a0", "mid", "b0", "end"}));
    // With n = 3 each group grows to three entries, and each stays on its own side of "mid".
    n = 3;
    gu::regenerate_dynamic_groups(&menu);
    EXPECT_EQ(texts(menu), QStringList({"a0", "a1", "a2", "mid", "b0", "b1", "b2", "end"}));
    // With n = 0 both groups disappear completely, and only the fixed entries remain.
    n = 0;
    gu::regenerate_dynamic_groups(&menu);
    EXPECT_EQ(texts(menu), QStringList({"mid", "end"}));
}

// Highlighting an entry replaces the status text with that entry's tip. Highlighting an entry
// without a tip empties the text. A Leave event on the menu empties it as well.
TEST(MenuBuilder, HighlightShowsTheTipAndLeavingEmptiesIt) {
    QMenu menu;
    gu::build_menu(&menu, {MenuEntry::make_command("&Open", [] {}, "Open a rule file"),
                           MenuEntry::make_command("&Plain", [] {})});
    // The text is preset so the test shows that the hover replaces it.
    gu::status_text().set_text("Press F1 for help");
    menu.actions()[0]->hover();
    EXPECT_EQ(gu::status_text().text(), QStringLiteral("Open a rule file"));
    menu.actions()[1]->hover();
    EXPECT_EQ(gu::status_text().text(), QString());
    menu.actions()[0]->hover();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&menu, &leave);
    EXPECT_EQ(gu::status_text().text(), QString());
}

} // namespace
