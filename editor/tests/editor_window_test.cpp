/*
 * Drives a real EditorWindow with scripted prompts and checks the menus, toolbar, status line,
 * title, keys, help topics, About box, closing, and opening files from outside. The fixture swaps
 * the help viewer and the service run and stop for recorders, shows and activates the window,
 * focuses the table and gives each test its own scratch folder. Most tests write a rule file with
 * open_with, work the table's commands, and then read the model, the questions the prompts
 * recorded, and the undo history. Screenshots are saved along the way so they can be looked at
 * afterwards.
 */
#include "editor/about_box.h"
#include "editor/editor_ipc.h"
#include "editor/editor_window.h"
#include "editor/hand_over_gate.h"
#include "editor/help_request.h"
#include "editor/record_text.h"
#include "editor/rule_table_view.h"
#include "editor/tests/scripted_prompts.h"
#include "editor/tests/wait_until.h"
#include "platform/ipc_client.h"
#include "rules/action_types.h"
#include "rules/rule_file.h"
#include "runtime/tcl_values.h"
#include "testsupport/desktop/screenshot.h"
#include "testsupport/scratch_env.h"
#include "widgets/balloon_help.h"
#include "widgets/command_action.h"
#include "widgets/status_text.h"
#include "widgets/toolbar.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QScreen>
#include <QUndoStack>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace dovrel::editor::test {
namespace {

// Every test row is a store record that differs only in its information text, so element 1 tells
// rows apart.
Record make_record(const std::string& info) { return {"store", info, "", "edit:matchval {}"}; }

class EditorWindowTest : public ::testing::Test {
public:
    // The raw pointer is taken before ownership moves into the window, so the tests can still set
    // answers and read the recorded questions.
    void SetUp() override {
        auto scripted = std::make_unique<ScriptedPrompts>();
        prompts = scripted.get();
        window = std::make_unique<EditorWindow>(std::move(scripted));
        // F1 and the help menu then record their topic in topics instead of opening a viewer.
        window->set_help_viewer([this](const std::string& topic) { topics.push_back(topic); });
        // Run and stop are replaced by recorders, so F9 and F8 can be checked without any service.
        window->service().run_service = [this] { service_calls.push_back("run"); };
        window->service().stop_service = [this] { service_calls.push_back("stop"); };
        window->resize(800, 500);
        window->show();
        // Window-wide keys reach only the active window.
        window->activateWindow();
        // An ASSERT failure in SetUp ends the test before its body runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->table_view()->setFocus();
        // Naming the folder after the test keeps tests from reading each other's files.
        folder = dovrel::test::make_scratch_subdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Writes rows store records named row0, row1, … to rules.dvr and opens the file, returning its
    // path. EXPECT is used so the caller can go on and report later checks.
    std::string open_with(int rows) {
        std::vector<std::string> lines;
        for (int i = 0; i < rows; ++i) lines.push_back(record_text(make_record("row" + std::to_string(i))));
        const std::string path = folder + "/rules.dvr";
        EXPECT_TRUE(rules::fio_write(path, "", lines).ok());
        EXPECT_TRUE(window->files().open_file(path));
        return path;
    }

    // Gives each entry as "text|tip" and each separator as "-", the form the expected lists use.
    static std::vector<std::string> entries(QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* action : menu->actions()) {
            out.push_back(action->isSeparator() ? "-" : (action->text() + "|" + gu::tip_of(action)).toStdString());
        }
        return out;
    }

    // Finds a menu by its object name; returns null when no such menu exists.
    QMenu* menu(const char* name) { return window->findChild<QMenu*>(QString::fromLatin1(name)); }

    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<EditorWindow> window;
    std::vector<std::string> topics;
    std::vector<std::string> service_calls;
    std::string folder;
};

// The title keeps a space where the unsaved "*" would stand, which is why "Untitled" is followed
// by two spaces.
TEST_F(EditorWindowTest, StartsWithTheHelpHintAndAnUntitledTitle) {
    auto* status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), "Press F1 for help");
    EXPECT_EQ(window->windowHandle()->title(), "Untitled  - Dovrel");
    EXPECT_FALSE(window->save_command()->is_normal());
    EXPECT_FALSE(window->table().commands().cut->is_normal());
    EXPECT_FALSE(window->table().commands().move_down->is_normal());
}

TEST_F(EditorWindowTest, TitleFollowsTheUnsavedStateAndShowsBracketsAsTheyAre) {
    open_with(2);
    EXPECT_EQ(window->windowHandle()->title(), "rules.dvr  - Dovrel");
    // Deleting row 0 makes the table unsaved, which puts "*" in the title and enables Save.
    window->table().select_positions({0}, 0);
    window->table().clear();
    EXPECT_EQ(window->windowHandle()->title(), "rules.dvr * - Dovrel");
    EXPECT_TRUE(window->save_command()->is_normal());
    // Qt's window title treats "[*]" as the modified marker, so this name checks that the brackets
    // appear as written rather than being taken as that marker.
    const std::string odd = folder + "/odd[*].dvr";
    ASSERT_TRUE(rules::fio_write(odd, "", {}).ok());
    // The table is still unsaved, so opening asks to save; No drops the change and opens the file.
    prompts->answers = {EditorPrompts::Answer::no};
    ASSERT_TRUE(window->files().open_file(odd));
    EXPECT_EQ(window->windowHandle()->title(), "odd[*].dvr  - Dovrel");
}

TEST_F(EditorWindowTest, MenusListTheirEntriesInOrder) {
    EXPECT_EQ(entries(menu("fileMenu")), (std::vector<std::string>{
        "&New\tCtrl+N|Create new (empty) file", "-", "&Open...\tCtrl+O|Open a file for editing",
        "&Save\tCtrl+S|Save current file", "Save &As...|Save under the different name...", "-",
        "E&xit\tAlt+F4|Quit the application"}));
    EXPECT_EQ(entries(menu("editMenu")), (std::vector<std::string>{
        "&Cut\tCtrl+X|Cut selection into the clipboard", "Cop&y\tCtrl+C|Copy selection into the clipboard",
        "&Paste\tCtrl+V|Paste clipboard", "&Delete\tDel|Delete selected items", "-",
        "&Undo\tCtrl+Z|Undo last editing operation", "&Redo\tShift+Ctrl+Z|Redo last undone operation", "-",
        "&Select All\tCtrl+A|Select all items", "-", "&New action|"}));
    EXPECT_EQ(entries(menu("serviceMenu")), (std::vector<std::string>{
        "&Run service\tF9|Run the service which will process messages", "&Stop service\tF8|Stop the service", "-",
        "&Settings|Configure the service", "-", "&Fake incoming message...|", "S&end message...|", "-",
        "&View log|"}));
    EXPECT_EQ(entries(menu("helpMenu")), (std::vector<std::string>{
        "&Contents...\tF1|Help contents...", "-", "&Visit Dovrel on the web|Visit the program's web page", "-",
        "&About|Show information about the program"}));
    // Exactly four menu titles appear, in this order.
    const auto titles = window->menuBar()->actions();
    ASSERT_EQ(titles.size(), 4);
    EXPECT_EQ(titles[0]->text(), "&File");
    EXPECT_EQ(titles[1]->text(), "&Edit");
    EXPECT_EQ(titles[2]->text(), "&Service");
    EXPECT_EQ(titles[3]->text(), "&Help");
}

// open_with has already put rules.dvr in the recent list, so other.dvr, added after it, is the
// newest and is listed as &1.
TEST_F(EditorWindowTest, RecentFilesAreListedNewestFirstWhenTheMenuOpens) {
    const std::string path = open_with(1);
    window->files().recent_files().add("/elsewhere/other.dvr");
    QMenu* file = menu("fileMenu");
    Q_EMIT file->aboutToShow();
    const auto listed = entries(file);
    // Ten entries: New, separator, Open, Save, Save As, separator, the two recent files at indices
    // 6 and 7, a separator, then Exit.
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed[6], "&1 other.dvr|Open file: /elsewhere/other.dvr");
    EXPECT_EQ(listed[7], "&2 rules.dvr|Open file: " + path);
    EXPECT_EQ(listed[8], "-");
    // A second aboutToShow must rebuild the recent part rather than append to it.
    Q_EMIT file->aboutToShow();
    EXPECT_EQ(entries(file).size(), 10u) << "rebuilt, not appended";
}

// Guards the File menu's width: a recent file's name of 255 characters once stretched the menu across
// the screen. The name is cut in its middle, its start and extension kept; the tooltip holds the path
// (in lines that fit on the screen).
TEST_F(EditorWindowTest, ALongRecentFileNameIsCutInTheMiddle) {
    // The name is 10 + 241 + 4 = 255 characters: "Tom&Jerry ", 241 x's, ".dvr".
    QMenu* file = menu("fileMenu");
    const QString name = QStringLiteral("Tom&Jerry ") + QString(241, u'x') + QStringLiteral(".dvr");
    ASSERT_EQ(name.size(), 255);
    const QString path = QStringLiteral("/elsewhere/") + name;
    // short.dvr is added first, so the long name, added after it, becomes entry &1.
    window->files().recent_files().add("/elsewhere/short.dvr");
    Q_EMIT file->aboutToShow();
    const int usual_width = file->sizeHint().width();
    window->files().recent_files().add(path.toStdString());
    Q_EMIT file->aboutToShow();
    ASSERT_EQ(file->actions().size(), 10);
    QAction* entry = file->actions()[6];
    const QString shown = entry->text();
    // The "&" in the name is doubled so the menu shows it instead of taking it as a mnemonic.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("&1 Tom&&Jerry xxx"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("xxx.dvr"))) << shown.toStdString();
    // U+2026 is the ellipsis that marks where the middle was cut.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), 100);
    // The tooltip's line breaks are removed, so what remains must be the whole path.
    EXPECT_EQ(entry->toolTip().remove(u'\n').toStdString(), path.toStdString()) << "the path, in lines";
    EXPECT_TRUE(file->toolTipsVisible());
    EXPECT_EQ(gu::tip_of(entry).toStdString(), "Open file: " + path.toStdString());
    EXPECT_EQ(file->actions()[7]->text().toStdString(), "&2 short.dvr") << "a short name stays whole";
    // The long name may widen the menu by less than 60 average characters.
    EXPECT_LT(file->sizeHint().width(), usual_width + 60 * file->fontMetrics().averageCharWidth());
    // The menu is opened only so the screenshot shows it.
    file->popup(window->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    EXPECT_FALSE(dovrel::test::save_screenshot(file, QStringLiteral("file-menu-long-recent-name")).isEmpty());
    file->hide();
}

// Guards the recent-file tooltip: the path of a 255-character name was one line some 1,800 pixels
// wide, which ran off the screen's right edge. Its lines now break within the screen (offscreen: a
// fixed 800 by 800), after a "/" where one fits; read together they are the path.
TEST_F(EditorWindowTest, ALongRecentFileTooltipWrapsWithinTheScreen) {
    QMenu* file = menu("fileMenu");
    // The path is 17 + 251 + 4 = 272 characters.
    const QString path = QStringLiteral("/elsewhere/rules/") + QString(251, u'y') + QStringLiteral(".dvr");
    window->files().recent_files().add(path.toStdString());
    const QRect screen = window->screen()->geometry();
    // The wrapping checks below depend on this 800 by 800 screen.
    ASSERT_EQ(screen, QRect(0, 0, 800, 800)) << "the offscreen platform's screen";
    // Without this precondition a one-line tooltip could pass, so the test would prove nothing.
    ASSERT_GT(QFontMetrics(QToolTip::font()).horizontalAdvance(path), screen.width()) << "the path fits in one line";
    Q_EMIT file->aboutToShow();
    // The menu opens against the screen's right edge, so a tooltip that does not wrap would run
    // off the screen.
    file->popup(QPoint(screen.right() - file->sizeHint().width(), screen.top()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QAction* entry = file->actions()[6];
    const QPoint inside = file->actionGeometry(entry).center();
    // A ToolTip help event at the entry's centre makes the menu show that entry's tooltip, just as
    // hovering would.
    QHelpEvent hover(QEvent::ToolTip, inside, file->mapToGlobal(inside));
    QApplication::sendEvent(file, &hover);
    QLabel* tip = nullptr;
    // Qt names its tooltip label "qtooltip_label"; only a visible one counts.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("qtooltip_label") && widget->isVisible()) tip = qobject_cast<QLabel*>(widget);
    }
    ASSERT_NE(tip, nullptr) << "no tooltip shown";
    EXPECT_TRUE(screen.contains(tip->geometry()))
        << "tooltip at " << tip->geometry().x() << "," << tip->geometry().y() << " size " << tip->width() << "x"
        << tip->height();
    EXPECT_GT(tip->text().count(u'\n'), 0) << tip->text().toStdString();
    EXPECT_EQ(QString(tip->text()).remove(u'\n').toStdString(), path.toStdString());
    // The first break falls after the folder part; the 251 y's that follow contain no "/", so they
    // are broken elsewhere.
    EXPECT_TRUE(tip->text().startsWith(QStringLiteral("/elsewhere/rules/\n"))) << "broken after a folder";
    EXPECT_FALSE(dovrel::test::save_screenshot(tip, QStringLiteral("recent-file-tooltip")).isEmpty());
    // Hiding the tooltip keeps it from lingering into later tests.
    QToolTip::hideText();
    file->hide();
}

TEST_F(EditorWindowTest, ToolbarButtonsCarryBalloonsAndTips) {
    gu::Toolbar* bar = window->toolbar();
    std::vector<std::string> buttons;
    std::vector<QWidget*> items;
    // Each toolbar column is a direct child named item<column>. Columns with no tip, the
    // separators, are written as "-".
    for (int column = 0; column < bar->column_count(); ++column) {
        auto* item = bar->findChild<QWidget*>(QStringLiteral("item%1").arg(column), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(item) << column;
        items.push_back(item);
        buttons.push_back(gu::has_tip(item) ? (gu::balloon_text(item) + "|" + gu::tip_of(item)).toStdString() : "-");
    }
    ASSERT_EQ(buttons.size(), 29u);
    EXPECT_EQ(buttons[0], "Create new file|Create a new (empty) file");
    EXPECT_EQ(buttons[2], "Save file|Save the current file");
    EXPECT_EQ(buttons[3], "-");
    EXPECT_EQ(buttons[11], "Move up|Move selection up");
    EXPECT_EQ(buttons[14], "New action: Store message|Add the new action: Store message");
    EXPECT_EQ(buttons[24], "New action: Assign (Expr to Var)|Add the new action: Assign (Expr to Var)");
    EXPECT_EQ(buttons[26], "Run service|Feed this file to the Service");
    EXPECT_EQ(buttons[28], "Send (real) outgoing SMS|Send outgoing message to test your connectivity");
    // The first, third, fifteenth and twenty-seventh columns must be real buttons with icons that
    // the Tab key skips.
    for (int column : {0, 2, 14, 26}) {
        auto* button = qobject_cast<QToolButton*>(items[size_t(column)]);
        ASSERT_TRUE(button) << column;
        EXPECT_FALSE(button->icon().isNull()) << column;
        EXPECT_FALSE(button->focusPolicy() & Qt::TabFocus) << "toolbar buttons take no focus";
    }
    EXPECT_FALSE(items[2]->isEnabled()) << "Save follows the unsaved state";
    // The fixture builds no service panel, so column 27 stays disabled.
    EXPECT_FALSE(items[27]->isEnabled()) << "test commands wait for the service panel";
    // After row 0 is deleted the table is unsaved, so Save (column 2) becomes enabled.
    open_with(2);
    window->table().select_positions({0}, 0);
    window->table().clear();
    EXPECT_TRUE(items[2]->isEnabled());
    EXPECT_TRUE(items[5]->isEnabled()) << "Delete follows the selection";
}

TEST_F(EditorWindowTest, StatusLineShowsTheTipOfTheEntryUnderThePointer) {
    auto* status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_TRUE(status);
    QWidget* open = window->toolbar()->findChild<QWidget*>(QStringLiteral("item1"));
    ASSERT_TRUE(open);
    // Enter shows the button's tip on the status line and Leave clears it.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(open, &enter);
    EXPECT_EQ(status->text(), "Open existing file for editing");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(open, &leave);
    EXPECT_EQ(status->text(), "");
    QMenu* edit = menu("editMenu");
    // Action 5 of the Edit menu is Undo: Cut, Copy, Paste and Delete come before it, then a
    // separator at index 4.
    Q_EMIT edit->hovered(edit->actions().at(5));
    EXPECT_EQ(status->text(), "Undo last editing operation");
    // A tip longer than the window (a recent file's path) is cut, not laid out.
    const int least = window->minimumSizeHint().width();
    gu::status_text().set_text(QStringLiteral("Open file: /") + QString(2000, u'x'));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->minimumSizeHint().width(), least);
}

TEST_F(EditorWindowTest, EveryActionTypeShowsItsOwnIconInTheTableAndMenus) {
    std::vector<std::string> lines;
    // Writes one row per action type, with an information text naming the type and an empty
    // condition and parameter list.
    for (const auto& type : rules::action_types()) {
        lines.push_back(record_text({std::string(type.code), "a rule of type " + std::string(type.display_name), "", ""}));
    }
    const std::string path = folder + "/every type.dvr";
    ASSERT_TRUE(rules::fio_write(path, "", lines).ok());
    ASSERT_TRUE(window->files().open_file(path));
    RuleTableModel* model = window->table().model();
    ASSERT_EQ(model->row_count(), int(rules::action_types().size()));
    QSet<qint64> pictures;
    for (int row = 0; row < model->row_count(); ++row) {
        const QIcon icon = model->data(model->index(row, 0), Qt::DecorationRole).value<QIcon>();
        ASSERT_FALSE(icon.isNull()) << row;
        // The set of cache keys must reach one entry per row for the pictures to count as
        // distinct.
        pictures.insert(icon.pixmap(16, 16).cacheKey());
    }
    EXPECT_EQ(pictures.size(), model->row_count()) << "each type has a picture of its own";

    // The New action submenu is the Edit menu's last entry; its entries are filled in on
    // aboutToShow.
    QMenu* new_action = menu("editMenu")->actions().last()->menu();
    ASSERT_TRUE(new_action);
    Q_EMIT new_action->aboutToShow();
    ASSERT_EQ(new_action->actions().size(), model->row_count());
    // Entry 2 belongs to the sql type, as the recorded dialog request shows.
    EXPECT_EQ(new_action->actions()[2]->text(), "Execute SQL query");
    EXPECT_EQ(gu::tip_of(new_action->actions()[2]), "New action: Execute SQL query");
    EXPECT_FALSE(new_action->actions()[2]->icon().isNull());
    std::vector<std::string> asked;
    // The dialog recorder notes the asked type and answers with a record of that type and an empty
    // connection.
    window->set_action_dialog([&](const ActionDialogRequest& request) -> std::optional<ActionDialogAnswer> {
        asked.push_back(request.type_code);
        return ActionDialogAnswer{{request.type_code, "new", "", ""}, ""};
    });
    new_action->actions()[2]->trigger();
    EXPECT_EQ(asked, std::vector<std::string>{"sql"});
    EXPECT_EQ(model->row_count(), int(rules::action_types().size()) + 1) << "the menu entry inserts that type";
    // Undo takes the inserted row out again before the screenshot.
    window->table().undo();
    EXPECT_FALSE(dovrel::test::save_screenshot(window.get(), QStringLiteral("editor-every-action-type")).isEmpty());
}

struct WindowKey {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::function<void(EditorWindowTest&)> check;
};

class EditorWindowKeys : public EditorWindowTest, public ::testing::WithParamInterface<WindowKey> {};

// Deleting row 1, undoing and redoing leaves two rows, one history entry with nothing to redo, and
// an unsaved table.
TEST_P(EditorWindowKeys, KeyActsAnywhereInTheMainWindow) {
    open_with(3);
    window->table().select_positions({1}, 1);
    window->table().clear();
    window->table().undo();
    window->table().redo();  // history: one entry, at its end; the table is unsaved
    // The key goes to the table view, so each case checks that a window-wide key reaches its
    // command from there.
    QTest::keyClick(window->table_view(), static_cast<Qt::Key>(GetParam().key), GetParam().modifiers);
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Keys, EditorWindowKeys, ::testing::Values(
    WindowKey{"CtrlO", Qt::Key_O, Qt::ControlModifier, [](EditorWindowTest& t) {
        // The table is unsaved, so Open first asks one save question.
        EXPECT_EQ(t.prompts->questions.size(), 1u) << "asks to save first";
    }},
    WindowKey{"CtrlShiftO", Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, [](EditorWindowTest& t) {
        EXPECT_EQ(t.prompts->questions.size(), 1u);
    }},
    WindowKey{"CtrlS", Qt::Key_S, Qt::ControlModifier, [](EditorWindowTest& t) {
        // Ctrl+S writes to the open path, which leaves the table saved.
        EXPECT_FALSE(t.window->files().unsaved());
    }},
    WindowKey{"CtrlShiftS", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, [](EditorWindowTest& t) {
        EXPECT_FALSE(t.window->files().unsaved());
        // Even with Shift held, the key saves to the open path and opens no file dialog.
        EXPECT_TRUE(t.prompts->dialog_folders.empty()) << "Save, not Save As";
    }},
    WindowKey{"CtrlN", Qt::Key_N, Qt::ControlModifier, [](EditorWindowTest& t) {
        EXPECT_EQ(t.prompts->questions.size(), 1u);
        // New asked one question, and the table still holds its two rows, so it did not replace
        // them.
        EXPECT_EQ(t.window->table().model()->row_count(), 2) << "cancelled";
    }},
    WindowKey{"CtrlA", Qt::Key_A, Qt::ControlModifier, [](EditorWindowTest& t) {
        EXPECT_EQ(t.window->table().selected_positions(), (std::vector<int>{0, 1}));
        // With every row selected, Select All is no longer enabled.
        EXPECT_FALSE(t.window->table().commands().select_all->is_normal());
    }},
    WindowKey{"CtrlZ", Qt::Key_Z, Qt::ControlModifier, [](EditorWindowTest& t) {
        // Undo brings back the deleted row: 2 + 1 = 3 rows.
        EXPECT_EQ(t.window->table().model()->row_count(), 3);
    }},
    WindowKey{"CtrlShiftZ", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, [](EditorWindowTest& t) {
        // Redo has nothing left to do, so the table stays at two rows.
        EXPECT_EQ(t.window->table().model()->row_count(), 2) << "nothing to redo";
    }},
    WindowKey{"F9", Qt::Key_F9, Qt::NoModifier, [](EditorWindowTest& t) {
        EXPECT_EQ(t.service_calls, std::vector<std::string>{"run"});
    }},
    WindowKey{"F8", Qt::Key_F8, Qt::NoModifier, [](EditorWindowTest& t) {
        EXPECT_EQ(t.service_calls, std::vector<std::string>{"stop"});
    }},
    WindowKey{"F1", Qt::Key_F1, Qt::NoModifier, [](EditorWindowTest& t) {
        // With no widget-specific topic, F1 asks for "contents".
        EXPECT_EQ(t.topics, std::vector<std::string>{"contents"});
    }}),
    [](const auto& info) { return std::string(info.param.name); });

// What a hand-over meets: the action dialog, opened to edit a row or to insert a new one.
struct HandOverDuringDialog {
    const char* name;
    // Row 5 is position 4; an insert lands at position 5, right after it.
    bool edit;         // edit row 5, else insert a new action after it
    int handed_rows;   // rows of the file handed over (0: the magic line only)
};

class EditorWindowHandOver : public EditorWindowTest, public ::testing::WithParamInterface<HandOverDuringDialog> {};

// Guards the mend: a file handed over (tray, second start) while an action dialog was open replaced
// the table under it; OK then wrote past the end of the new table (the process ended) or over one
// of its rows, and Undo marked the table clean. The hand-over now waits for the dialog.
TEST_P(EditorWindowHandOver, WaitsUntilTheDialogIsClosedThenAsksToSave) {
    // Five rows are loaded, while the handed file holds handed_rows rows, either none or more than
    // five.
    const std::string five = open_with(5);
    const std::string handed = folder + "/handed.dvr";
    std::vector<std::string> lines;
    for (int i = 0; i < GetParam().handed_rows; ++i) lines.push_back(record_text(make_record("other" + std::to_string(i))));
    ASSERT_TRUE(rules::fio_write(handed, "", lines).ok());
    // Position 4 becomes both selected and active, which is the row edit_action edits and
    // insert_action inserts after.
    window->table().select_positions({4}, 4);

    bool held_under_dialog = false;
    // The recorder opens a real modal dialog. A zero-delay timer runs inside its event loop, so
    // the hand-over arrives while the dialog is open.
    window->set_action_dialog([&](const ActionDialogRequest& request) -> std::optional<ActionDialogAnswer> {
        QDialog dialog(request.parent);
        QTimer::singleShot(0, &dialog, [&] {
            window->open_from_outside(handed);  // as the IPC server calls it
            QCoreApplication::processEvents();
            // At that moment the gate must be holding and the five-row file must still be loaded.
            held_under_dialog = window->hand_over().holding() && window->files().file_name() == five;
            dialog.accept();
        });
        // Only an accepted dialog returns the edited record; a rejected one returns nothing.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return ActionDialogAnswer{make_record("edited"), "DSN=edited"};
    });
    // The save question that follows the dialog is answered No, so the edit is dropped when the
    // handed file loads.
    prompts->answers = {EditorPrompts::Answer::no};
    if (GetParam().edit) {
        window->table().edit_action();
    } else {
        window->table().insert_action("store");
    }
    EXPECT_TRUE(held_under_dialog);
    // The answer went into the table it was asked for.
    EXPECT_EQ(window->files().file_name(), five);
    // An edit changes position 4; an insert adds a row at position 5.
    const int edited_at = GetParam().edit ? 4 : 5;
    ASSERT_GT(window->table().model()->row_count(), edited_at);
    EXPECT_EQ(window->table().model()->record(edited_at)[1], "edited");
    EXPECT_TRUE(window->files().unsaved());

    // The held hand-over is carried out after the dialog closes, later in the event loop, so the
    // test polls for it.
    ASSERT_TRUE(wait_until([&] { return window->files().file_name() == handed; })) << window->files().file_name();
    // Exactly one save question is asked, with the unsaved title and the five-row file's path.
    EXPECT_EQ(prompts->questions, std::vector<std::string>{"rules.dvr * - Dovrel|Save changes to " + five + "?"});
    EXPECT_EQ(window->table().model()->row_count(), GetParam().handed_rows);
    EXPECT_FALSE(window->files().unsaved());
    // The handed file starts with an empty undo history.
    EXPECT_FALSE(window->table().history()->canUndo());
    EXPECT_FALSE(dovrel::test::save_screenshot(window.get(), QStringLiteral("editor-handed-over-") + GetParam().name).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, EditorWindowHandOver, ::testing::Values(
    HandOverDuringDialog{"EditIntoEmptyFile", true, 0},
    HandOverDuringDialog{"EditIntoBiggerFile", true, 8},
    HandOverDuringDialog{"InsertIntoEmptyFile", false, 0},
    HandOverDuringDialog{"InsertIntoBiggerFile", false, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// What the user does in the open dialog while a file is handed over.
struct HandOverDuringOpen {
    const char* name;
    bool pick;  // picks another file, else cancels
};

class EditorWindowHandOverDuringOpen : public EditorWindowTest,
                                       public ::testing::WithParamInterface<HandOverDuringOpen> {};

// Guards the mend: a file handed over while File > Open was up waited for the dialog, then replaced
// the file the user had picked in it. The user's choice, made after, wins; a cancelled dialog lets
// the handed file open.
TEST_P(EditorWindowHandOverDuringOpen, TheUsersLaterChoiceWins) {
    // A single-row file is loaded and not changed, so opening another file asks no save question.
    open_with(1);
    const std::string five = folder + "/five.dvr";
    const std::string big = folder + "/big.dvr";
    ASSERT_TRUE(rules::fio_write(five, "", std::vector<std::string>(5, record_text(make_record("five")))).ok());
    ASSERT_TRUE(rules::fio_write(big, "", std::vector<std::string>(8, record_text(make_record("big")))).ok());
    bool held_under_dialog = false;
    // The prompt runs this while the user chooses a file, with a modal dialog standing open
    // through the hand-over.
    prompts->while_choosing = [&] {
        QDialog dialog(window.get());  // stands for the modal file dialog
        QTimer::singleShot(0, &dialog, [&] {
            window->open_from_outside(five);  // as the IPC server calls it
            QCoreApplication::processEvents();
            held_under_dialog = window->hand_over().holding();
            dialog.accept();
        });
        dialog.exec();
    };
    // With files_to_open set, the prompt answers with big.dvr; otherwise the choice is empty.
    if (GetParam().pick) prompts->files_to_open = {big};
    // Opening with no path goes through the prompts, which run while_choosing.
    window->files().open_file();
    EXPECT_TRUE(held_under_dialog);
    if (GetParam().pick) {
        EXPECT_EQ(window->files().file_name(), big);
        EXPECT_FALSE(window->hand_over().holding()) << "the handed file still waits to replace the choice";
    } else {
        ASSERT_TRUE(wait_until([&] { return window->files().file_name() == five; })) << window->files().file_name();
    }
    // In both cases nothing is left waiting in the gate.
    EXPECT_FALSE(window->hand_over().holding());
}

INSTANTIATE_TEST_SUITE_P(Answers, EditorWindowHandOverDuringOpen,
                         ::testing::Values(HandOverDuringOpen{"PicksAnotherFile", true},
                                           HandOverDuringOpen{"Cancels", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the mend: after the first insert into a new table the view made its first row current
// when the focus came back from the dialog, so the next actions went after it, not at the end.
TEST_F(EditorWindowTest, ActionsInsertedInARowWithNoActiveRowEndInThatOrder) {
    // A new file has no rows and no active row.
    window->files().new_file();
    window->table_view()->setFocus();
    std::vector<std::string> codes;
    // The recorder moves the focus into a line edit inside the dialog before accepting, so the
    // focus leaves the table and has to come back.
    window->set_action_dialog([&](const ActionDialogRequest& request) -> std::optional<ActionDialogAnswer> {
        QDialog dialog(request.parent);
        auto* field = new QLineEdit(&dialog);
        QTimer::singleShot(0, &dialog, [&] {
            field->setFocus();
            dialog.accept();
        });
        dialog.exec();
        // The type code serves as both type and information, so the later order check can read
        // element 0.
        return ActionDialogAnswer{{request.type_code, request.type_code, "", "edit:matchval {}"}, ""};
    });
    for (const char* code : {"delay", "mark", "goto"}) {
        window->table().insert_action(code);
        // The focus comes back to the table from the dialog.
        window->activateWindow();
        window->table_view()->clearFocus();
        window->table_view()->setFocus(Qt::ActiveWindowFocusReason);
        QCoreApplication::processEvents();
        // The active row stays -1 after each insert, so the next action goes to the end of the
        // table.
        EXPECT_EQ(window->table().active_position(), -1) << code;
    }
    std::vector<std::string> order;
    for (const auto& record : window->table().model()->records()) order.push_back(record[0]);
    EXPECT_EQ(order, (std::vector<std::string>{"delay", "mark", "goto"}));
    // None of the inserts leaves a row selected.
    EXPECT_TRUE(window->table().selected_positions().empty());
    EXPECT_FALSE(dovrel::test::save_screenshot(window.get(), QStringLiteral("editor-three-inserts-in-order")).isEmpty());
}

// Guards the mend: the right button below the last row kept the old active row; the row nearest
// the pointer, the last one, becomes active.
TEST_F(EditorWindowTest, RightButtonBelowTheLastRowActivatesTheLastRow) {
    open_with(3);
    RuleTableView* view = window->table_view();
    // Opening a file makes row 0 active.
    ASSERT_EQ(window->table().active_position(), 0);
    const QRect last = view->visualRect(window->table().model()->index(2, 1));
    // 20 pixels below the last row: still inside the viewport but on no row, as the two
    // preconditions confirm.
    const QPoint below(last.center().x(), last.bottom() + 20);
    ASSERT_LT(below.y(), view->viewport()->height());
    ASSERT_FALSE(view->indexAt(below).isValid());
    bool menu_asked = false;
    // The window's own context menu would block the test; only the table's answer is looked at.
    QObject::disconnect(view, &RuleTableView::context_menu_wanted, window.get(), nullptr);
    QObject::connect(view, &RuleTableView::context_menu_wanted, window.get(), [&] { menu_asked = true; });
    // A click is a press and a release. The press is taken without touching the selection, and the
    // release makes the nearest row, row 2, active.
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, below);
    EXPECT_TRUE(menu_asked);
    EXPECT_EQ(window->table().active_position(), 2);
    EXPECT_EQ(window->table().selected_positions(), std::vector<int>{0}) << "the selection stays";
}

TEST_F(EditorWindowTest, UndoKeyDoesNothingWhileUndoIsDisabled) {
    // A freshly opened file has no history, so Ctrl+Z must leave both the rows and the saved state
    // alone.
    open_with(2);
    QTest::keyClick(window->table_view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->table().model()->row_count(), 2);
    EXPECT_FALSE(window->files().unsaved());
}

// Regression: F1 did nothing in a window-modal dialog (the settings dialog), which blocks the main
// window and with it the window-wide key; once, not twice, where the key also works.
TEST_F(EditorWindowTest, F1InAModalDialogOpensItsTopicOnce) {
    // A window-modal dialog blocks the main window, and with it the window-wide F1.
    QDialog dialog(window.get());
    dialog.setWindowModality(Qt::WindowModal);
    auto* field = new QLineEdit(&dialog);
    // The helpSection property names the topic that F1 opens from this field.
    field->setProperty("helpSection", QStringLiteral("locking"));
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F1);
    // One recorded topic shows that F1 was handled once, not twice.
    EXPECT_EQ(topics, std::vector<std::string>{"locking"});
    dialog.hide();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->table_view()->setFocus();
    QTest::keyClick(window->table_view(), Qt::Key_F1);
    // Back in the main window, F1 adds the general topic.
    EXPECT_EQ(topics, (std::vector<std::string>{"locking", "contents"}));
}

TEST_F(EditorWindowTest, HelpTopicFollowsTheFocusedWindowOrWidget) {
    QDialog dialog(window.get());
    // With no helpSection, the dialog's object name chooses the topic: "aew_sql" gives
    // "actionsql".
    dialog.setObjectName(QStringLiteral("aew_sql"));
    auto* field = new QWidget(&dialog);
    field->setFocusPolicy(Qt::StrongFocus);
    EXPECT_EQ(help_topic_for(field), "actionsql");
    // A helpSection on the widget takes precedence over the dialog's topic.
    field->setProperty("helpSection", QStringLiteral("pagepin"));
    EXPECT_EQ(help_topic_for(field), "pagepin");
    EXPECT_EQ(help_topic_of_window("trun"), "testing");
    EXPECT_EQ(help_topic_of_window("aew_mark"), "actiongoto");
    EXPECT_EQ(help_topic_of_window("sendnow"), "contents");
}

TEST_F(EditorWindowTest, AboutBoxShowsTheVersionAndClosesOnReturn) {
    AboutBox box(window.get());
    EXPECT_EQ(box.windowTitle(), "About Dovrel");
    auto* info = box.findChild<QPlainTextEdit*>(QStringLiteral("info"));
    ASSERT_TRUE(info);
    // DOVREL_VERSION is joined to the literals by string-literal concatenation, so it must itself
    // be a string literal.
    EXPECT_EQ(info->toPlainText(), QStringLiteral("Current version: " DOVREL_VERSION "\n\nThank you for choosing Dovrel."));
    auto* ok = box.findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), "&OK");
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Return accepts the box through its OK button and hides it.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(EditorWindowTest, ExitStaysOnCancelAndEndsOnNo) {
    open_with(2);
    window->table().select_positions({0}, 0);
    window->table().clear();
    // Cancel on the save question keeps the window open, so close() returns false.
    prompts->answers = {EditorPrompts::Answer::cancel};
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    // No drops the change, and the window closes.
    prompts->answers = {EditorPrompts::Answer::no};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

// A picture of the main window for review: one row of every action type plus an unknown one.
TEST_F(EditorWindowTest, ScreenshotWithEveryActionType) {
    std::vector<std::string> lines;
    for (const auto& type : rules::action_types()) {
        // Each type starts from its default record, which holds that type's parameter keys.
        auto made = rules::default_record(type.code);
        ASSERT_TRUE(made.ok());
        rules::ActionRecord action = *made;
        const std::pair<const char*, const char*> examples[] = {
            {"edit:filename", "/var/log/sms.txt"}, {"edit:msg", "{Thanks, we got it}"},
            {"edit:query", "{INSERT INTO Messages VALUES (?, ?)}"}, {"edit:cmdline", "notify-send [%Sender%]"},
            {"edit:to", "office@example.org"}, {"edit:method", "GET"}, {"edit:url", "http://127.0.0.1/sms"},
            {"edit:varname", "Message"}, {"edit:twtype", "Upcase"}, {"edit:expr", "[%n%] + 1"}};
        // Only keys the record already has are given example values, so each type shows just its
        // own parameters.
        for (const auto& [key, value] : examples) {
            if (action.find(key)) action.set(key, value);
        }
        // The information text is rebuilt from the new parameter values.
        action.information = rules::information_text(action);
        if (type.code == "sql") action.condition = "Message contains STOP";
        lines.push_back(action.to_list());
    }
    // A code that is not among the action types, to show how such a row looks.
    lines.push_back(record_text({"teleport", "A type this version does not know", "", ""}));
    const std::string path = folder + "/every-action.dvr";
    ASSERT_TRUE(rules::fio_write(path, "DSN=Messages", lines).ok());
    ASSERT_TRUE(window->files().open_file(path));
    window->table().select_positions({2, 3}, 3);
    window->resize(900, 480);
    QApplication::processEvents();
    const QString shots = QString::fromStdString(dovrel::test::binary_dir() + "/editor-screenshots");
    ASSERT_TRUE(QDir().mkpath(shots));
    const QImage picture = window->grab().toImage();
    ASSERT_TRUE(picture.save(shots + "/main-window-every-action.png"));
    // 12 rows means eleven action types plus the unknown row.
    EXPECT_EQ(window->table().model()->row_count(), 12);
}

// Runs a blocking IPC call on another thread while this thread serves the server.
template <typename Call>
auto serve_while(Call call) {
    // The IPC call blocks, so it runs on another thread while this thread processes events in
    // slices of up to 20 ms, which lets the server on this thread answer. The 20-second deadline
    // ends the serving loop.
    auto future = std::async(std::launch::async, call);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return future.get();
}

TEST_F(EditorWindowTest, IpcServerOpensTheFileOfCmOpenAndRefusesAnythingElse) {
    // The space and braces in the path make merge_list quote it as a single list element.
    const std::string path = folder + "/from tray {x}.dvr";
    ASSERT_TRUE(rules::fio_write(path, "", {record_text(make_record("A"))}).ok());
    EditorIpcServer server([this](const std::string& file) { window->open_from_outside(file); });
    ASSERT_TRUE(server.listen().ok());

    // Refused are several commands in one, cm_open without a path, cm_open with two words, and any
    // other command.
    for (const char* refused : {"wm deiconify .;cm_open x;raise .", "cm_open", "cm_open a b", "exec rm x"}) {
        auto answer = serve_while([refused] { return platform::ipc_send(kEditorServerName, refused); });
        EXPECT_FALSE(answer.ok()) << refused;
    }
    // None of the refused commands opened a file.
    EXPECT_EQ(window->files().file_name(), "Untitled");

    auto answer = serve_while([&] { return platform::ipc_send(kEditorServerName, tcl::merge_list({"cm_open", path})); });
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The file opens later than the IPC answer, so the test polls.
    ASSERT_TRUE(wait_until([&] { return window->files().file_name() == path; })) << window->files().file_name();
    EXPECT_EQ(window->table().model()->row_count(), 1);

    // A second editor started on a file hands it over.
    const bool handed = serve_while([&] { return hand_to_running_editor(folder + "/other.dvr"); });
    EXPECT_TRUE(handed);
    ASSERT_TRUE(wait_until([&] { return prompts->errors.size() == 1; }));
    EXPECT_NE(prompts->errors[0].find("other.dvr"), std::string::npos);
}

} // namespace
} // namespace dovrel::editor::test
