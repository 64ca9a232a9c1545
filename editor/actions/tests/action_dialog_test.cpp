// The action dialog on the offscreen platform: every type's record through its fields and back,
// defaults, check buttons, the type pages' own behaviour, and the insertion menu.

#include "editor/actions/action_dialog.h"
#include "editor/actions/action_page.h"
#include "editor/actions/insertion_menu.h"
#include "rules/action_types.h"
#include "testsupport/desktop/screenshot.h"
#include "widgets/combo_box.h"
#include "widgets/file_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <tuple>
#include <utility>

namespace dovrel::editor {
namespace {

using rules::ActionRecord;

// Creates the dialog for the record's type with no parent, then loads the record together with the
// offered variables, marks and connection text. It returns nullptr only when create refuses the
// type, so callers assert on the result. A failed load is a non-fatal expectation that prints its
// error, and the dialog is still returned.
std::unique_ptr<ActionDialog> open_dialog(const ActionRecord& record, ActionDialogHooks hooks = {},
                                          std::vector<std::string> variables = {"Message", "Sender"},
                                          std::vector<std::string> marks = {}, std::string connection = {}) {
    auto dialog = ActionDialog::create(record.type, nullptr, hooks);
    if (!dialog) return nullptr;
    auto loaded = dialog->load({record, std::move(variables), std::move(marks), std::move(connection)});
    EXPECT_TRUE(loaded) << loaded.error();
    return dialog;
}

// Finds a child by type and object name. A missing widget records a non-fatal failure naming it,
// and nullptr is returned.
template <typename T>
T* field(ActionDialog& dialog, const char* name) {
    T* found = dialog.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// A record as the editor writes it: every key of its type filled, information and condition set.
struct RoundTripRow {
    const char* name;
    const char* type;
    tcl::DictEntries own;
};

// The keys all types share, with values chosen to test exact round trips: an operator with its own
// blanks, a braced value holding a space, and a bracketed expression. The description stays empty,
// so the information comes from the summary.
tcl::DictEntries common_filled() {
    return {{"edit:description", ""},  {"edit:condvar", "Sender"},  {"edit:matchop", " >= "},
            {"edit:matchval", "{a b}"}, {"edit:ignorecase", "1"},    {"edit:condexpr", "[%x%] == 1"},
            {"edit:nofurther", "0"}};
}

// Starts from the type's default record, writes the shared keys and then the row's own keys, and
// computes the information from the record with information_text.
ActionRecord filled_record(const RoundTripRow& row) {
    ActionRecord record = rules::default_record(row.type).value();
    for (const auto& [k, v] : common_filled()) record.set(k, v);
    for (const auto& [k, v] : row.own) record.set(k, v);
    record.information = rules::information_text(record);
    // Written by hand in the form condition_summary produces: the operator " >= " set between
    // single blanks gives two blanks on each side, the value is quoted, and the expression follows
    // "and" in parentheses. An unchanged dialog must give back exactly this text.
    record.condition = "Sender  >=  \"{a b}\" and ([%x%] == 1)";
    return record;
}

class RoundTrip : public testing::TestWithParam<RoundTripRow> {};

// One filled record per type.
const std::vector<RoundTripRow>& filled_rows() {
    // A function-local static, so the vector exists when the parameterized suites below read it,
    // and the RoundTrip and Screenshots suites share the same rows. The values hold braces, blanks
    // and [%...%] placeholders; the http row fills parameter slots 0 and 9.
    static const std::vector<RoundTripRow> rows{
        RoundTripRow{"store", "store", {{"edit:filename", "/tmp/log [%Sender%].txt"}, {"edit:logformat", "%t %m"}}},
        RoundTripRow{"rcpt",
                     "rcpt",
                     {{"edit:msg", "{Hello [%Sender%]} {} {second {brace}"}, {"edit:send_to", "+4712 +4713"},
                      {"edit:send_via", "+4790002100"}, {"edit:flash", "1"}}},
        RoundTripRow{"sql",
                     "sql",
                     {{"edit:query", "{INSERT INTO t VALUES ([%Sender%])} {-- note}"},
                      {"edit:result_fmt", "One selected record"}, {"edit:store_result", "a b"},
                      {"edit:touchvars", "a b"}}},
        RoundTripRow{"exec", "exec",
                     {{"edit:cmdline", "/bin/echo \"[%Message%]\""}, {"edit:store_result", "out"},
                      {"edit:touchvars", "out"}}},
        RoundTripRow{"sendmail",
                     "sendmail",
                     {{"edit:smtphost", "127.0.0.1"}, {"edit:smtpport", "2525"}, {"edit:username", "u"},
                      {"edit:password", "p w"}, {"edit:from", "a@b"}, {"edit:subj", "S [%Sender%]"},
                      {"edit:to", "c@d e@f"}, {"edit:bcc", "g@h"}, {"edit:body", "{line 1} {line 2}"}}},
        RoundTripRow{"http",
                     "http",
                     {{"edit:method", "POST"}, {"edit:url", "http://127.0.0.1/x"}, {"edit:paramname0", "from"},
                      {"edit:paramvalue0", "[%Sender%]"}, {"edit:paramname9", "last"}, {"edit:paramvalue9", "9"},
                      {"edit:save", "reply"}, {"edit:touchvars", "reply"}}},
        RoundTripRow{"sop", "sop",
                     {{"edit:varname", "Sender"}, {"edit:twtype", "Replace regexp"}, {"edit:pattern", "^\\+47"},
                      {"edit:replacement", "0"}}},
        RoundTripRow{"delay", "delay", {{"edit:delay", "25"}}},
        RoundTripRow{"mark", "mark", {{"edit:mark", "Start"}}},
        RoundTripRow{"goto", "goto", {{"edit:mark", "Start"}}},
        RoundTripRow{"expr", "expr", {{"edit:varname", "n"}, {"edit:expr", "[%n%] + 1"}, {"edit:touchvars", "n"}}}};
    return rows;
}

// The row's name becomes the test name suffix, so each name must be a plain identifier.
INSTANTIATE_TEST_SUITE_P(Types, RoundTrip, testing::ValuesIn(filled_rows()),
    [](const auto& info) { return std::string(info.param.name); });

// Loading a record and reading it back with no edits must not reformat any value.
TEST_P(RoundTrip, UnchangedRecordComesBackByteIdentical) {
    ActionRecord record = filled_record(GetParam());
    auto dialog = open_dialog(record);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->read_back().record.to_list(), record.to_list());
}

TEST_P(RoundTrip, FieldsShowTheRecordAndGiveItBack) {
    // Every field rewritten with what it shows: the record must still come back the same.
    ActionRecord record = filled_record(GetParam());
    auto dialog = open_dialog(record);
    ASSERT_TRUE(dialog);
    // Each field first gets a different text, then its own text again. Setting the same text would
    // not emit a change, and the detour makes the change handling run. The record must still come
    // back equal, which shows the fields display the values exactly as they are stored.
    for (QLineEdit* line : dialog->findChildren<QLineEdit*>()) {
        QString text = line->text();
        line->setText(text + "x");
        line->setText(text);
    }
    for (QPlainTextEdit* text : dialog->findChildren<QPlainTextEdit*>()) {
        QString shown = text->toPlainText();
        text->setPlainText(shown + "x");
        text->setPlainText(shown);
    }
    EXPECT_EQ(dialog->read_back().record.to_list(), record.to_list());
}

// For each type, a new record shows both checks unchecked, and the read-back keeps their keys as
// "" rather than "0". Checking nofurther writes "1". Unchecking it writes "" again, as it came,
// not "0".
TEST(ActionDialog, NewRecordsShowDefaultsAndUntouchedChecksStayEmpty) {
    for (const auto& type : rules::action_types()) {
        auto dialog = open_dialog({std::string(type.code), "", "", {}});
        ASSERT_TRUE(dialog) << type.code;
        auto* ignorecase = field<QCheckBox>(*dialog, "ignorecaseCheck");
        auto* nofurther = field<QCheckBox>(*dialog, "nofurtherCheck");
        EXPECT_FALSE(ignorecase->isChecked());
        EXPECT_FALSE(nofurther->isChecked());
        ActionRecord record = dialog->read_back().record;
        EXPECT_EQ(record.find("edit:ignorecase"), std::optional<std::string>("")) << type.code;
        EXPECT_EQ(record.find("edit:nofurther"), std::optional<std::string>("")) << type.code;
        nofurther->setChecked(true);
        EXPECT_EQ(dialog->read_back().record.param("edit:nofurther"), "1");
        nofurther->setChecked(false);
        ignorecase->setChecked(true);
        ignorecase->setChecked(false);
        EXPECT_EQ(dialog->read_back().record.param("edit:nofurther"), "") << "toggled back: as it came";
    }
    // A record that came with an explicit "0" still gives "1" once the box is checked.
    auto rcpt = open_dialog({"rcpt", "", "", {{"edit:flash", "0"}}});
    field<QCheckBox>(*rcpt, "flashCheck")->setChecked(true);
    EXPECT_EQ(rcpt->read_back().record.param("edit:flash"), "1");
}

// The type, the object name of its field (a line edit or a combo box), and the default text the
// field shows when the stored value is empty.
struct DefaultRow {
    const char* type;
    const char* field;
    const char* shown;
};

class EmptyFieldDefaults : public testing::TestWithParam<DefaultRow> {};

INSTANTIATE_TEST_SUITE_P(Types, EmptyFieldDefaults,
                         testing::Values(DefaultRow{"delay", "delayEdit", "10"}, DefaultRow{"mark", "markEdit", "MyLabel"},
                                         DefaultRow{"goto", "markList", "MyLabel"}),
                         [](const auto& info) { return std::string(info.param.type); });

// Tries a line edit first and falls back to the combo box's entry; goto's markList is a combo box.
// A cleared field is read back as "", not as its default, and loading that record shows the
// default again.
TEST_P(EmptyFieldDefaults, ShowAgainWhenTheFieldWasCleared) {
    auto dialog = open_dialog({GetParam().type, "", "", {}});
    auto text = [&](ActionDialog& d) {
        if (auto* line = d.findChild<QLineEdit*>(GetParam().field)) return line->text();
        return field<gu::ComboBox>(d, GetParam().field)->entry()->text();
    };
    EXPECT_EQ(text(*dialog), GetParam().shown);
    // Clearing it and opening the record again shows the default again.
    if (auto* line = dialog->findChild<QLineEdit*>(GetParam().field)) line->clear();
    else field<gu::ComboBox>(*dialog, GetParam().field)->entry()->clear();
    ActionRecord cleared = dialog->read_back().record;
    // delay stores its field under edit:delay; mark and goto both use edit:mark.
    EXPECT_EQ(cleared.param(GetParam().type == std::string("delay") ? "edit:delay" : "edit:mark"), "");
    auto again = open_dialog(cleared);
    EXPECT_EQ(text(*again), GetParam().shown);
}

// The mark type hides the condition group, yet the read-back keeps the condition keys it came with
// and builds the condition from them. With no value, the condition is "Sender contains \"\"".
// Focus starts in the mark entry.
TEST(ActionDialog, MarkShowsNoConditionYetKeepsItsKeys) {
    ActionRecord record{"mark", "", "", {{"edit:condvar", "Sender"}, {"edit:matchop", "contains"}, {"edit:mark", "M"}}};
    auto dialog = open_dialog(record);
    // The dialog is shown first, because every child of a hidden dialog reports not visible and
    // the check would pass in any case.
    dialog->show();
    EXPECT_FALSE(field<QGroupBox>(*dialog, "conditionBox")->isVisible());
    ActionRecord back = dialog->read_back().record;
    EXPECT_EQ(back.param("edit:condvar"), "Sender");
    EXPECT_EQ(back.condition, "Sender contains \"\"");
    EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QLineEdit*>("markEdit"));
}

// The variable list offers exactly the given names, and any other typed name is accepted. The
// operator list starts with an empty entry, meaning no operator, and the comparison signs carry
// their own blanks. The typed name is trimmed, both in edit:condvar and in the condition text.
TEST(ActionDialog, TypedVariableNameIsStoredTrimmed) {
    auto dialog = open_dialog({"store", "", "", {}});
    auto* variable = field<gu::ComboBox>(*dialog, "condvarList");
    EXPECT_EQ(variable->items(), (QStringList{"Message", "Sender"}));
    variable->entry()->setText("  NotInTheList ");
    auto* op = field<gu::ComboBox>(*dialog, "matchopList");
    EXPECT_EQ(op->items(), (QStringList{"", "is exactly", "is like", "contains", "matches regexp", "is contained", " > ",
                                        " < ", " >= ", " <= "}));
    op->set_text("contains");
    ActionRecord record = dialog->read_back().record;
    EXPECT_EQ(record.param("edit:condvar"), "NotInTheList");
    EXPECT_EQ(record.param("edit:matchop"), "contains");
    EXPECT_EQ(record.condition, "NotInTheList contains \"\"");
}

// Upcase disables the pattern and replacement entries, but their values stay in the record.
// Replace regexp enables them again.
TEST(TweakPage, CaseTypesDisablePatternAndReplacementAndKeepThem) {
    auto dialog = open_dialog({"sop", "", "", {{"edit:pattern", "p"}, {"edit:replacement", "r"}}});
    auto* type = field<gu::ComboBox>(*dialog, "twtypeList");
    auto* pattern = field<QLineEdit>(*dialog, "patternEdit");
    auto* replacement = field<QLineEdit>(*dialog, "replacementEdit");
    type->set_text("Upcase");
    EXPECT_FALSE(pattern->isEnabled());
    EXPECT_FALSE(replacement->isEnabled());
    ActionRecord upcase = dialog->read_back().record;
    EXPECT_EQ(upcase.param("edit:pattern"), "p");
    EXPECT_EQ(upcase.information, "Upcase ");
    type->set_text("Replace regexp");
    EXPECT_TRUE(pattern->isEnabled());
    EXPECT_TRUE(replacement->isEnabled());
    // The variable list holds the offered variables.
    EXPECT_EQ(field<gu::ComboBox>(*dialog, "varnameList")->items(), (QStringList{"Message", "Sender"}));
}

// The hook counts prompts and returns whatever answer holds. It captures answer by reference, so
// resetting answer later changes what the next click gets.
TEST(SqlPage, QueryLinesReturnKeyAndConnectionField) {
    int prompts = 0;
    std::optional<std::string> answer = "DSN=chosen";
    ActionDialogHooks hooks;
    hooks.connect_database = [&](QWidget*) {
        ++prompts;
        return answer;
    };
    auto dialog = open_dialog({"sql", "", "", {}}, hooks, {}, {}, "DSN=old");
    auto* query = field<QPlainTextEdit>(*dialog, "queryText");
    auto* connection = field<QLineEdit>(*dialog, "connectionEdit");
    EXPECT_EQ(connection->text(), "DSN=old");
    // The dialog is shown and the query focused, so the keys go through the dialog's key handling
    // as a user's would.
    dialog->show();
    query->setFocus();
    QTest::keyClicks(query, "a");
    QTest::keyClick(query, Qt::Key_Return, Qt::ShiftModifier);
    // Shift+Return adds a line break and leaves the dialog open. The lines "a" and "" are stored
    // as the list "a {}", with the empty line braced, and the summary is "a ".
    EXPECT_EQ(query->toPlainText(), "a\n");
    EXPECT_TRUE(dialog->isVisible());
    ActionEditResult result = dialog->read_back();
    EXPECT_EQ(result.record.param("edit:query"), "a {}");
    EXPECT_EQ(result.record.information, "a ");

    // Connect DB...: an answer replaces the field, none leaves it.
    field<QPushButton>(*dialog, "connectDbButton")->click();
    EXPECT_EQ(connection->text(), "DSN=chosen");
    answer.reset();
    field<QPushButton>(*dialog, "connectDbButton")->click();
    EXPECT_EQ(connection->text(), "DSN=chosen");
    EXPECT_EQ(prompts, 2);
    // The read-back reports the connection field as it stands, and an empty field gives "".
    EXPECT_EQ(dialog->read_back().connection, "DSN=chosen");
    connection->clear();
    EXPECT_EQ(dialog->read_back().connection, "");

    // Return in the query presses OK.
    QTest::keyClick(query, Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// Password echo mode shows one asterisk for each of the six characters, and the context menu is
// turned off. QLineEdit copies nothing from a field in Password mode, so the clipboard must still
// hold "before". The summary is "mailto a@b", and the password appears in neither the summary nor
// the condition.
TEST(MailPage, PasswordIsHiddenNeverCopiedAndNotInTheSummary) {
    auto dialog = open_dialog({"sendmail", "", "", {{"edit:password", "s3cret"}, {"edit:to", "a@b"}}});
    auto* password = field<QLineEdit>(*dialog, "passwordEdit");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->displayText(), "******");
    EXPECT_EQ(password->contextMenuPolicy(), Qt::PreventContextMenu);
    QApplication::clipboard()->setText("before");
    if (QApplication::clipboard()->text() == "before") { // the offscreen platform may have no clipboard
        password->selectAll();
        password->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), "before");
    }
    ActionRecord record = dialog->read_back().record;
    EXPECT_EQ(record.information, "mailto a@b");
    EXPECT_EQ(record.condition.find("s3cret"), std::string::npos);
    // The mail body takes Return as a line break.
    auto* body = field<QPlainTextEdit>(*dialog, "bodyText");
    dialog->show();
    QTest::keyClicks(body, "x");
    QTest::keyClick(body, Qt::Key_Return);
    QTest::keyClicks(body, "y");
    EXPECT_EQ(dialog->read_back().record.param("edit:body"), "x y");
    EXPECT_NE(dialog->result(), QDialog::Accepted);
}

// Guards the look of the text fields: a query, a message text and a mail body are written in a
// fixed-width font, so columns of SQL and text line up as typed.
TEST(TextFields, UseAFixedWidthFont) {
    // Checks each text field in the two ways below. QFontInfo reports the font actually resolved.
    // In a proportional font, six 'i' are narrower than six 'W'; here the two advances must be
    // equal.
    for (const auto& [type, name] : {std::pair{"sql", "queryText"}, {"rcpt", "msgText"}, {"sendmail", "bodyText"}}) {
        auto dialog = open_dialog({type, "", "", {}});
        auto* text = field<QPlainTextEdit>(*dialog, name);
        ASSERT_TRUE(text);
        EXPECT_TRUE(QFontInfo(text->font()).fixedPitch()) << name;
        const QFontMetrics metrics(text->font());
        EXPECT_EQ(metrics.horizontalAdvance("iiiiii"), metrics.horizontalAdvance("WWWWWW")) << name;
    }
}

// Guards the widths of short lists: the HTTP method list (6 characters) and the variable lists of
// Tweak and Assign (12) keep their width when the dialog grows, instead of stretching across it.
TEST(ShortLists, KeepTheirWidthWhenTheDialogGrows) {
    // The width each list should keep is the advance of '0' times its character count. For
    // example, with an 8-pixel '0', the method list must be at least 48 and below 108 pixels wide,
    // and narrower than a third of the 1000-pixel dialog.
    for (const auto& [type, name, chars] : {std::tuple{"http", "methodList", 6}, {"sop", "varnameList", 12},
                                             {"expr", "varnameList", 12}}) {
        auto dialog = open_dialog({type, "", "", {}});
        auto* list = field<gu::ComboBox>(*dialog, name);
        ASSERT_TRUE(list);
        dialog->resize(1000, dialog->sizeHint().height());
        dialog->show();
        // Processing events lets the layout apply the new size before the widths are read.
        QApplication::processEvents();
        const int wanted = list->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
        EXPECT_GE(list->width(), wanted) << type;
        EXPECT_LT(list->width(), wanted + 60) << type << ": the list stretches";
        EXPECT_LT(list->width(), dialog->width() / 3) << type;
    }
}

// The file dialog's answer is set before the click. The answer "/tmp/chosen" gets ".txt" appended.
// An empty answer leaves the field as it was.
TEST(StorePage, BrowseFillsTheNativePathAndAnEmptyAnswerChangesNothing) {
    auto dialog = open_dialog({"store", "", "", {{"edit:filename", "/var/tmp/old.txt"}}});
    gu::FileDialog::clear();
    gu::FileDialog::set_next_answer("/tmp/chosen");
    field<QPushButton>(*dialog, "browseButton")->click();
    EXPECT_EQ(field<QLineEdit>(*dialog, "filenameEdit")->text(), "/tmp/chosen.txt") << "the default extension";
    gu::FileDialog::set_next_answer("");
    field<QPushButton>(*dialog, "browseButton")->click();
    EXPECT_EQ(field<QLineEdit>(*dialog, "filenameEdit")->text(), "/tmp/chosen.txt");
}

// The mark type opens the "actiongoto" help topic, through the help button and as its helpSection
// property. Ctrl+Return does not accept the dialog, Escape rejects and hides it, and create
// returns nothing for an unknown type.
TEST(ActionDialog, HelpAndCancel) {
    QString topic;
    ActionDialogHooks hooks;
    hooks.help = [&](const QString& t) { topic = t; };
    auto dialog = open_dialog({"mark", "", "", {}}, hooks);
    field<QPushButton>(*dialog, "helpButton")->click();
    EXPECT_EQ(topic, "actiongoto");
    dialog->show();
    QTest::keyClick(dialog.get(), Qt::Key_F1);
    EXPECT_EQ(dialog->property("helpSection").toString(), "actiongoto");
    QTest::keyClick(field<QLineEdit>(*dialog, "markEdit"), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(dialog->isVisible()) << "Ctrl+Return never presses OK";
    QTest::keyClick(field<QLineEdit>(*dialog, "markEdit"), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(ActionDialog::create("nosuch", nullptr));
}

// A whole edit: the offered names and marks reach the lists, OK pressed from inside the dialog's loop.
TEST(EditAction, OffersTheGivenNamesAndMarks) {
    QStringList offered, marks;
    // edit_action runs its own modal loop. The zero-delay timer fires inside that loop, reads the
    // lists and presses OK.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ActionDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        offered = field<gu::ComboBox>(*dialog, "condvarList")->items();
        marks = field<gu::ComboBox>(*dialog, "markList")->items();
        dialog->accept();
    });
    ActionEditRequest request;
    request.record.type = "goto";
    request.variables = {"total"};
    request.marks = {"Later"};
    request.connection = "DSN=x";
    auto answer = edit_action(nullptr, request, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->record.type, "goto");
    // The empty mark of a new goto shows as the default "MyLabel". The connection comes back
    // unchanged. The variable list contains the given name, and the mark list holds exactly the
    // given marks.
    EXPECT_EQ(answer->record.information, "Go To MyLabel");
    EXPECT_EQ(answer->connection, "DSN=x");
    EXPECT_TRUE(offered.contains("total"));
    EXPECT_EQ(marks, QStringList{"Later"});
}

// The labels of a posted menu, separators as "".
QStringList labels(const QMenu* menu) {
    QStringList list;
    for (QAction* action : menu->actions()) list << (action->isSeparator() ? QString() : action->text());
    return list;
}

TEST(InsertionMenu, ConditionExpressionOffersTemplatesAndVariables) {
    // A variable named "a&b" is listed as "a&&b", because a single & in menu text marks a shortcut
    // letter; what gets inserted is the name as given.
    auto dialog = open_dialog({"store", "", "", {}}, {}, {"Message", "a&b"});
    auto* expression = field<QLineEdit>(*dialog, "condexprEdit");
    QMenu* menu = dialog->insertion_menu().build(expression);
    // The menu holds the expression templates cascade, a separator, and then the variables in
    // order.
    EXPECT_EQ(labels(menu), (QStringList{"Expression", "", "Message", "a&&b"}));
    QMenu* cascade = menu->actions().front()->menu();
    ASSERT_NE(cascade, nullptr);
    EXPECT_EQ(labels(cascade).size(), 12);
    EXPECT_EQ(labels(cascade).at(6), "");
    EXPECT_EQ(labels(cascade).at(3), "( <cond> || <cond> )");

    // Choosing an entry replaces the selection at the cursor.
    expression->setText("x == y");
    expression->setSelection(5, 1);
    // Entry 3 is "a&&b". It replaces the selected "y" (offset 5, length 1) with "[%a&b%]". The
    // first template then goes in at the cursor, which sits just after that insertion.
    menu->actions().at(3)->trigger();
    EXPECT_EQ(expression->text(), "x == [%a&b%]");
    cascade->actions().front()->trigger();
    EXPECT_EQ(expression->text(), "x == [%a&b%]( <expr> == <expr> )");
}

TEST(InsertionMenu, AssignValueOffersArithmetic) {
    auto dialog = open_dialog({"expr", "", "", {}}, {}, {"Message"});
    QMenu* menu = dialog->insertion_menu().build(field<QLineEdit>(*dialog, "exprEdit"));
    QMenu* cascade = menu->actions().front()->menu();
    ASSERT_NE(cascade, nullptr);
    // The value field of an assignment gets arithmetic templates, a separator, and then "0" and
    // "1".
    EXPECT_EQ(labels(cascade), (QStringList{"<number>", "<expr> + <expr>", "<expr> - <expr>", "( <expr> * <expr> )",
                                            "( <expr> / <expr> )", "\"literal string\"", "[string length <string> ]",
                                            "", "0", "1"}));
    // Fields without a menu kind of their own list the variables only.
    auto sql = open_dialog({"sql", "", "", {}}, {}, {"Message"});
    // The SQL query field gets no cascade, only the variables.
    EXPECT_EQ(labels(sql->insertion_menu().build(field<QPlainTextEdit>(*sql, "queryText"))), QStringList{"Message"});
}

// A key and its modifiers that should open the insertion menu from a focused field.
struct PostRow {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class KeyboardPost : public testing::TestWithParam<PostRow> {};

INSTANTIATE_TEST_SUITE_P(Keys, KeyboardPost,
                         testing::Values(PostRow{"menu_key", Qt::Key_Menu, Qt::NoModifier},
                                         PostRow{"shift_f10", Qt::Key_F10, Qt::ShiftModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(KeyboardPost, PostsTheMenuAndInsertsTheChoice) {
    // The delay field shows its default "10". The cursor is set to 0, so the choice goes in before
    // it and gives "[%Sender%]10".
    auto dialog = open_dialog({"delay", "", "", {}}, {}, {"Sender"});
    dialog->show();
    auto* delay = field<QLineEdit>(*dialog, "delayEdit");
    delay->setFocus();
    delay->setCursorPosition(0);
    QStringList seen;
    // The menu runs its own loop: choose its only entry from inside it.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup) return;
        seen = labels(popup);
        popup->actions().front()->trigger();
        popup->close();
    });
    QTest::keyClick(delay, GetParam().key, GetParam().modifiers);
    EXPECT_EQ(seen, QStringList{"Sender"});
    EXPECT_EQ(delay->text(), "[%Sender%]10");
}

class Screenshots : public testing::TestWithParam<RoundTripRow> {};

INSTANTIATE_TEST_SUITE_P(Types, Screenshots, testing::ValuesIn(filled_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Saves build/screenshots/Types_Screenshots/<type>.png for a reviewer; the dialog must fit a small screen.
TEST_P(Screenshots, DialogFitsAndIsSaved) {
    ActionRecord record = filled_record(GetParam());
    record.set("edit:description", "Shown in the table instead of the summary");
    auto dialog = open_dialog(record, {}, {"Message", "Sender"}, {"Start"}, "DSN=messages");
    dialog->show();
    QApplication::processEvents();
    QSize size = dialog->sizeHint();
    EXPECT_LE(size.width(), 1024) << GetParam().type;
    EXPECT_LE(size.height(), 700) << GetParam().type;
    // An empty result from save_screenshot fails the test.
    EXPECT_FALSE(test::save_screenshot(dialog.get(), GetParam().type).isEmpty());
}

} // namespace
} // namespace dovrel::editor
