// Real key strokes (xdotool on Xvfb with a window manager): Alt-letter hotkeys, the combo box's
// keys, menus opened from the keyboard with their tips in the status text; screenshots of each.

#include "widgets/alt_key_handler.h"
#include "widgets/alt_letter_guard.h"
#include "widgets/ampersand.h"
#include "widgets/combo_box.h"
#include "widgets/command_action.h"
#include "widgets/icons.h"
#include "widgets/menu_builder.h"
#include "widgets/pattern_highlighter.h"
#include "widgets/sql_patterns.h"
#include "widgets/status_label.h"
#include "widgets/status_text.h"
#include "widgets/toolbar.h"

#include "testsupport/missing_tool.h"
#include "testsupport/desktop/screenshot.h"
#include "testsupport/desktop/x_session.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

using dovrel::test::XSession;
using gu::MenuEntry;

namespace {

class DesktopKeys : public testing::Test {
protected:
    void SetUp() override {
        x = XSession::current();
        if (!x) { DOVREL_SKIP_WITHOUT_TOOL("no private X server (Xvfb, openbox, xdotool)"); }
    }
    // Shows a window and gives it the keyboard for real.
    void show_active(QWidget* window) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(x->activate(window->winId()));
        ASSERT_TRUE(dovrel::test::wait_until([&] { return window->isActiveWindow(); }, 5000));
    }
    XSession* x = nullptr;
};

TEST_F(DesktopKeys, AltLettersMoveTheFocusAndPressTheButton) {
    QDialog dialog;
    dialog.setWindowTitle("Hotkeys");
    auto* layout = new QVBoxLayout(&dialog);
    auto* first_label = new QLabel("&File name", &dialog);
    auto* first = new QLineEdit(&dialog);
    auto* second_label = new QLabel("&Folder", &dialog);
    auto* second = new QLineEdit(&dialog);
    auto* ok = new QPushButton("&OK", &dialog);
    for (QWidget* w : {static_cast<QWidget*>(first_label), static_cast<QWidget*>(first),
                       static_cast<QWidget*>(second_label), static_cast<QWidget*>(second), static_cast<QWidget*>(ok)})
        layout->addWidget(w);
    int clicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
    gu::AltKeyHandler::bind(&dialog);
    show_active(&dialog);
    ok->setFocus();

    ASSERT_TRUE(x->key("alt+f"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return QApplication::focusWidget() == static_cast<QWidget*>(first); }, 5000));
    ASSERT_TRUE(x->key("alt+f"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return QApplication::focusWidget() == static_cast<QWidget*>(second); }, 5000));
    ASSERT_TRUE(x->key("alt+o"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return clicks == 1; }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), ok);
    dovrel::test::save_screenshot(&dialog, "hotkeys");
}

// Alt with a letter that no widget of the dialog carries goes to the menu bar, and a dialog has none:
// it types nothing into the focused field, whatever the field. Guards the Mark dialog ("MyLabel"
// became "vqa" by Alt+V, Alt+Q, Alt+A) and the Store dialog (Alt+D, "abc", Alt+Q gave "abcq").
// An open menu still picks its entry by letter, with Alt held or not: the guard once took Alt+V from
// an open menu, because the key passes the window before the menu. A bare Alt, pressed and released
// with no key between, closes the open menu as in other programs: the guard once kept it open.
struct AltLetterRow {
    const char* name;
    // The field in the dialog, holding its first text, and how its text is read.
    std::function<QWidget*(QWidget* parent)> make;
    std::function<QString(QWidget*)> text;
    const char* first;
    bool hotkey_handler;  // the dialog has our own Alt-letter hotkeys (the settings dialog's)
    // With a menu bar: its "&Edit" menu is opened by Alt+E and this key picks its "&Value" entry, or
    // closes the menu without a pick when picks_value is false.
    const char* key_in_open_menu = nullptr;
    bool picks_value = true;
};
void PrintTo(const AltLetterRow& row, std::ostream* out) { *out << row.name; }

class AltLetterOfNoWidget : public DesktopKeys, public testing::WithParamInterface<AltLetterRow> {};

TEST_P(AltLetterOfNoWidget, TypesNothing) {
    const auto& row = GetParam();
    gu::AltLetterGuard::install();
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Alt letters"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("&Description"), &dialog);
    auto* description = new QLineEdit(&dialog);
    label->setBuddy(description);
    QWidget* field = row.make(&dialog);
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(description), field}) layout->addWidget(w);
    layout->addWidget(new QPushButton(QStringLiteral("OK"), &dialog));
    if (row.hotkey_handler) gu::AltKeyHandler::bind(&dialog);
    QMenu* edit_menu = nullptr;
    int values_picked = 0;
    if (row.key_in_open_menu) {
        auto* bar = new QMenuBar(&dialog);
        edit_menu = bar->addMenu(QStringLiteral("&Edit"));
        QObject::connect(edit_menu->addAction(QStringLiteral("&Quiet")), &QAction::triggered, [] {});
        QObject::connect(edit_menu->addAction(QStringLiteral("&Value")), &QAction::triggered, [&] { ++values_picked; });
        layout->setMenuBar(bar);
    }
    show_active(&dialog);
    QWidget* typed_into = field->focusProxy() ? field->focusProxy() : field;
    typed_into->setFocus();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return typed_into->hasFocus(); }, 5000));

    if (edit_menu) {
        ASSERT_TRUE(x->key("alt+e"));
        ASSERT_TRUE(dovrel::test::wait_until([&] { return edit_menu->isVisible(); }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(edit_menu));
        dovrel::test::save_screen_when_drawn(edit_menu, QStringLiteral("alt_letters_%1_menu").arg(QLatin1String(row.name)));
        ASSERT_TRUE(x->xdotool({"key", "--clearmodifiers", row.key_in_open_menu}));
        if (row.picks_value) {
            EXPECT_TRUE(dovrel::test::wait_until([&] { return values_picked == 1; }, 5000)) << "the open menu's entry was not picked";
        }
        ASSERT_TRUE(dovrel::test::wait_until([&] { return !edit_menu->isVisible(); }, 5000)) << "the menu stayed open";
        // An entry is picked as its menu closes, so none comes later.
        EXPECT_EQ(values_picked, row.picks_value ? 1 : 0);
        dovrel::test::save_screen(QStringLiteral("alt_letters_%1_menu_closed").arg(QLatin1String(row.name)));
        ASSERT_TRUE(dovrel::test::wait_until([&] { return typed_into->hasFocus(); }, 5000));
        EXPECT_EQ(row.text(field).toStdString(), row.first);
    }

    ASSERT_TRUE(x->xdotool({"key", "--clearmodifiers", "alt+v", "alt+q", "alt+a", "alt+shift+z", "alt+5", "End"}));
    ASSERT_TRUE(x->type("9"));  // a key that types, to know the ones before it arrived
    ASSERT_TRUE(dovrel::test::wait_until([&] { return row.text(field).endsWith(u'9'); }, 5000)) << row.text(field).toStdString();
    EXPECT_EQ(row.text(field).toStdString(), std::string(row.first) + "9");

    // A letter that a label carries still moves the focus to its field.
    ASSERT_TRUE(x->key("alt+d"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return description->hasFocus(); }, 5000));
    ASSERT_TRUE(x->type("abc"));
    ASSERT_TRUE(x->key("alt+q"));
    ASSERT_TRUE(x->type("9"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return description->text().endsWith(u'9'); }, 5000)) << description->text().toStdString();
    EXPECT_EQ(description->text().toStdString(), "abc9");
    dovrel::test::save_screenshot(&dialog, QStringLiteral("alt_letters_%1").arg(QLatin1String(row.name)));
}

QString line_text(QWidget* w) { return static_cast<QLineEdit*>(w)->text(); }

INSTANTIATE_TEST_SUITE_P(
    Fields, AltLetterOfNoWidget,
    testing::Values(
        // the Mark dialog's field
        AltLetterRow{"line_edit", [](QWidget* p) -> QWidget* { return new QLineEdit(QStringLiteral("MyLabel"), p); }, line_text,
                     "MyLabel", false},
        // the same in a dialog with our own hotkeys (the settings dialog)
        AltLetterRow{"line_edit_with_hotkeys",
                     [](QWidget* p) -> QWidget* { return new QLineEdit(QStringLiteral("COM1"), p); }, line_text, "COM1", true},
        // the action dialogs' variable and mark lists
        AltLetterRow{"editable_combo_box",
                     [](QWidget* p) -> QWidget* {
                         auto* combo = new gu::ComboBox(p, true);
                         combo->set_items({QStringLiteral("Alpha"), QStringLiteral("Quiet"), QStringLiteral("Value")});
                         combo->entry()->setText(QStringLiteral("Sender"));
                         combo->setFocusProxy(combo->entry());
                         return combo;
                     },
                     [](QWidget* w) { return static_cast<gu::ComboBox*>(w)->entry()->text(); }, "Sender", false},
        // the SQL query and message text fields
        AltLetterRow{"plain_text",
                     [](QWidget* p) -> QWidget* { return new QPlainTextEdit(QStringLiteral("SELECT 1"), p); },
                     [](QWidget* w) { return static_cast<QPlainTextEdit*>(w)->toPlainText(); }, "SELECT 1", false},
        // number fields (Alt with a digit types no digit either)
        AltLetterRow{"spin_box",
                     [](QWidget* p) -> QWidget* {
                         auto* spin = new QSpinBox(p);
                         spin->setRange(0, 99999);
                         spin->setValue(12);
                         return spin;
                     },
                     [](QWidget* w) { return static_cast<QSpinBox*>(w)->text(); }, "12", false},
        // the editor's and the panel's menus, opened from the keyboard: an entry's letter with Alt held
        AltLetterRow{"open_menu_alt_letter",
                     [](QWidget* p) -> QWidget* { return new QLineEdit(QStringLiteral("MyLabel"), p); }, line_text,
                     "MyLabel", false, "alt+v"},
        // the same without Alt
        AltLetterRow{"open_menu_letter",
                     [](QWidget* p) -> QWidget* { return new QLineEdit(QStringLiteral("MyLabel"), p); }, line_text,
                     "MyLabel", false, "v"},
        // a bare Alt closes the open menu and picks nothing
        AltLetterRow{"open_menu_bare_alt",
                     [](QWidget* p) -> QWidget* { return new QLineEdit(QStringLiteral("MyLabel"), p); }, line_text,
                     "MyLabel", false, "alt", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopKeys, ComboBoxKeysInADialog) {
    QDialog dialog;
    dialog.setWindowTitle("Combo");
    auto* layout = new QVBoxLayout(&dialog);
    gu::ComboBox editable(&dialog, true);
    editable.set_items({"Sender", "Text", "Timestamp"});
    gu::ComboBox ports(&dialog, false);
    ports.set_items({"COM1", "COM2", "Modem", "COM3"});
    layout->addWidget(&editable);
    layout->addWidget(&ports);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    int rejected = 0;
    QObject::connect(&dialog, &QDialog::rejected, [&] { ++rejected; });
    dialog.setWindowModality(Qt::ApplicationModal);
    show_active(&dialog);
    editable.entry()->setFocus();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return editable.entry()->hasFocus(); }, 5000));

    ASSERT_TRUE(x->type("MyVar"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return editable.entry()->text() == QStringLiteral("MyVar"); }, 5000));
    EXPECT_TRUE(editable.value().isEmpty());  // typing writes no value
    ASSERT_TRUE(x->key("Down"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return editable.value() == QStringLiteral("Sender"); }, 5000));
    EXPECT_FALSE(editable.is_open());

    ASSERT_TRUE(x->key("F4"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return editable.dropdown()->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editable.dropdown()));
    dovrel::test::save_screen_when_drawn(editable.dropdown(), "combo_list_open");
    ASSERT_TRUE(x->key("Down"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return editable.value() == QStringLiteral("Text"); }, 5000));
    ASSERT_TRUE(x->key("Escape"));  // closes the list only
    ASSERT_TRUE(dovrel::test::wait_until([&] { return !editable.dropdown()->isVisible(); }, 5000));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(rejected, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);  // the dialog's own grab is back

    ports.display()->setFocus();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return ports.display()->hasFocus(); }, 5000));
    ASSERT_TRUE(x->xdotool({"key", "c", "c"}));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return ports.value() == QStringLiteral("COM2"); }, 5000));

    ASSERT_TRUE(x->key("Escape"));  // with the list closed the dialog takes it
    ASSERT_TRUE(dovrel::test::wait_until([&] { return rejected == 1; }, 5000));
}

TEST_F(DesktopKeys, MenuFromTheKeyboardShowsTipsAndFollowsCommandObjects) {
    QMainWindow window;
    window.setWindowTitle("Dovrel widgets");
    gu::CommandAction save("action.File.save", [](const QStringList&) { return QVariant(); }, "disabled");
    gu::CommandAction cut("action.Edit.cut", [](const QStringList&) { return QVariant(); }, "normal");
    QStringList recent = {"/home/user/Tom&Jerry.dvr", "/home/user/rules.dvr"};
    gu::build_menu(window.menuBar(),
                   {MenuEntry::make_submenu(
                        "&File", {MenuEntry::make_command("&New", [] {}, "Start a new rule table"),
                                  MenuEntry::make_action("&Save", &save, "Save the rule table"),
                                  MenuEntry::make_separator(),
                                  MenuEntry::make_dynamic("recent",
                                                          [&] {
                                                              QList<MenuEntry> out;
                                                              for (int i = 0; i < recent.size(); ++i)
                                                                  out << MenuEntry::make_command(
                                                                      gu::recent_file_label(i + 1, recent[i]), [] {},
                                                                      recent[i]);
                                                              out << MenuEntry::make_separator();
                                                              return out;
                                                          }),
                                  MenuEntry::make_command("E&xit", [] {}, "Leave the editor")}),
                    MenuEntry::make_submenu("&Edit", {MenuEntry::make_action("Cu&t", &cut, "Cut the rules")})});
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* toolbar = new gu::Toolbar(central);
    toolbar->set_toolspec({gu::ToolItem::make_command(gu::icon("filenew16"), "New", [] {}, "New", "New rule table"),
                           gu::ToolItem::make_action(gu::icon("filesave16"), "Save", &save, "Save", "Save"),
                           gu::ToolItem::make_separator(),
                           gu::ToolItem::make_action(gu::icon("editcut16"), "Cut", &cut, "Cut", "Cut"),
                           gu::ToolItem::make_command(gu::icon("editcopy16"), "Copy", [] {}),
                           gu::ToolItem::make_command(gu::icon("editpaste16"), "Paste", [] {}),
                           gu::ToolItem::make_separator(),
                           gu::ToolItem::make_command(gu::icon("actundo16"), "Undo", [] {}),
                           gu::ToolItem::make_command(gu::icon("actredo16"), "Redo", [] {})});
    layout->addWidget(toolbar);
    auto* sql = new QPlainTextEdit(central);
    gu::PatternHighlighter highlighter(sql->document());
    highlighter.set_visual_styles(gu::highlight_styles());
    highlighter.set_patterns(gu::compiled_sql_patterns());
    sql->setPlainText("-- keep every message\nINSERT INTO Messages (Sender, Text) VALUES ([%Sender%], '[%Text%]');\n"
                      "SELECT * FROM Messages WHERE Sender = \"x\" ORDER BY id;");
    layout->addWidget(sql);
    auto* status = new gu::StatusLabel(central);
    layout->addWidget(status);
    window.setCentralWidget(central);
    window.resize(640, 420);
    gu::status_text().set_text("Press F1 for help");
    show_active(&window);
    sql->setFocus();

    ASSERT_TRUE(x->key("alt+f"));
    auto* file_menu = window.menuBar()->findChild<QMenu*>("sub0");
    ASSERT_NE(file_menu, nullptr);
    ASSERT_TRUE(dovrel::test::wait_until([&] { return file_menu->isVisible(); }, 5000));
    // The recent files came in when the menu opened; the "&" of a file name is shown.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return file_menu->actions().size() == 7; }, 5000));
    EXPECT_EQ(file_menu->actions()[3]->text(), QStringLiteral("&1 /home/user/Tom&&Jerry.dvr"));
    EXPECT_FALSE(file_menu->actions()[1]->isEnabled());  // Save, disabled from creation
    // Opened from the keyboard, the first entry is highlighted; Down passes the disabled Save.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status->text() == QStringLiteral("Start a new rule table"); }, 5000));
    ASSERT_TRUE(x->key("Down"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status->text() == recent[0]; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file_menu));
    dovrel::test::save_screen_when_drawn(file_menu, "menu_open_with_toolbar_and_sql");
    ASSERT_TRUE(x->key("Escape"));
    ASSERT_TRUE(x->key("Escape"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return !file_menu->isVisible(); }, 5000));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status->text() == QString(); }, 5000));

    save.set_state("normal");
    EXPECT_TRUE(file_menu->actions()[1]->isEnabled());
    EXPECT_TRUE(toolbar->findChild<QWidget*>("item1")->isEnabled());
}

// xdotool can be held up between a key's press and its release on a busy machine; the private
// server must not turn that pause into repeated keys (a doubled Return or letter in a typed text).
TEST_F(DesktopKeys, AKeyHeldPastTheRepeatDelayTypesOnce) {
    QPlainTextEdit edit;
    show_active(&edit);
    edit.setFocus();
    ASSERT_TRUE(x->xdotool({"keydown", "a"}));
    QTest::qWait(1500);  // the pause itself is the case: well past the server's 660 ms repeat delay
    ASSERT_TRUE(x->xdotool({"keyup", "a"}));
    ASSERT_TRUE(x->key("b"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return edit.toPlainText().endsWith(u'b'); }, 5000));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("ab"));
}

} // namespace
