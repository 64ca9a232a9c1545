// The combo box: both forms, keys, the mapping, opening and closing the list.

#include "widgets/combo_box.h"

#include "testsupport/desktop/screenshot.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Identifier and display-name pairs: the identifier is what value() holds, and the name is what
// the display shows.
const QList<QPair<QString, QString>> line_parameters = {
    {"9600,n,8,1,none", "9600 baud, no parity"}, {"19200,n,8,1,hw", "19200 baud, hardware flow"},
    {"115200,n,8,1,hw", "115200 baud, hardware flow"}};

// Type-ahead looks for the next row after active whose first letter matches regardless of case,
// and wraps. From row 0 with a, it visits 2 (avocado), 4 (Apricot), 0 (apple), then 2 again. It
// gives no row when none starts with the letter.
TEST(ComboTypeAhead, SameLetterCyclesAndWraps) {
    const QStringList rows = {"apple", "Banana", "avocado", "cherry", "Apricot"};
    int active = 0;
    QList<int> visited;
    for (int i = 0; i < 4; ++i) {
        active = gu::type_ahead_row(rows, active, u'a').value_or(-1);
        visited << active;
    }
    EXPECT_EQ(visited, QList<int>({2, 4, 0, 2}));
    EXPECT_EQ(gu::type_ahead_row(rows, 0, u'B'), 1);
    EXPECT_FALSE(gu::type_ahead_row(rows, 0, u'z').has_value());
}

// With three rows, stepping past either end keeps the current row; with zero rows there is no row
// to take.
TEST(ComboStep, NoWrapAndEmptyList) {
    EXPECT_EQ(gu::step_row(3, 2, +1), 2);  // Down on the last row keeps it
    EXPECT_EQ(gu::step_row(3, 0, -1), 0);  // Up on the first keeps it
    EXPECT_EQ(gu::step_row(3, 0, +1), 1);
    EXPECT_FALSE(gu::step_row(0, -1, +1).has_value());
}

// One editable box (the second constructor argument) above a stretch. The dialog is shown only by
// tests that need real key handling or geometry.
class ComboBoxTest : public testing::Test {
protected:
    void SetUp() override {
        dialog.resize(300, 200);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(&combo);
        layout->addStretch();
    }
    // Closes any dropdown a test left open before the dialog and the box are destroyed.
    void TearDown() override { combo.close_list(); }
    void show() {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    QDialog dialog;
    gu::ComboBox combo{nullptr, true};
};

// In list-only form with a mapping, set_value takes an identifier, shows its name and selects its
// row. Taking row 2 writes that row's identifier, and value_changed fires once for each of the two
// writes.
TEST_F(ComboBoxTest, MappingShowsNamesAndWritesIdentifiers) {
    combo.set_editable(false);
    combo.set_mapping(line_parameters);
    QSignalSpy written(&combo, &gu::ComboBox::value_changed);
    combo.set_value("19200,n,8,1,hw");
    EXPECT_EQ(combo.display()->text(), QStringLiteral("19200 baud, hardware flow"));
    EXPECT_EQ(combo.list()->currentRow(), 1);
    combo.list()->setCurrentRow(2);
    combo.take_active_row();
    EXPECT_EQ(combo.value(), QStringLiteral("115200,n,8,1,hw"));
    EXPECT_EQ(written.size(), 2);
    // A value that is no identifier is kept and shown as it is; the list's selection stays.
    combo.set_value("4800,e,7,1,none");
    EXPECT_EQ(combo.display()->text(), QStringLiteral("4800,e,7,1,none"));
    EXPECT_EQ(combo.value(), QStringLiteral("4800,e,7,1,none"));
    EXPECT_EQ(combo.list()->currentRow(), 2);
}

// In the editable form, typed text stays in the entry without becoming the value. Down takes row 0
// when no row is chosen, without opening the list, and Up stops at the first row.
TEST_F(ComboBoxTest, TypingLeavesTheValueAndDownTakesTheNextRow) {
    combo.set_items({"Sender", "Text", "Timestamp"});
    show();
    combo.entry()->setFocus();
    QTest::keyClicks(combo.entry(), "MyVar");
    EXPECT_EQ(combo.entry()->text(), QStringLiteral("MyVar"));
    EXPECT_TRUE(combo.value().isEmpty());
    QTest::keyClick(combo.entry(), Qt::Key_Down);
    EXPECT_FALSE(combo.is_open());  // Down steps without opening
    EXPECT_EQ(combo.value(), QStringLiteral("Sender"));
    QTest::keyClick(combo.entry(), Qt::Key_Down);
    EXPECT_EQ(combo.entry()->text(), QStringLiteral("Text"));
    QTest::keyClick(combo.entry(), Qt::Key_Up);
    QTest::keyClick(combo.entry(), Qt::Key_Up);
    EXPECT_EQ(combo.value(), QStringLiteral("Sender"));
}

// Guards the mend: Up/Down on an editable box with an empty list keep the typed text.
TEST_F(ComboBoxTest, UpDownOnEmptyEditableListKeepTheTypedText) {
    // No items are set, so both keys meet an empty list.
    show();
    combo.entry()->setFocus();
    QTest::keyClicks(combo.entry(), "Typed");
    QTest::keyClick(combo.entry(), Qt::Key_Down);
    QTest::keyClick(combo.entry(), Qt::Key_Up);
    EXPECT_EQ(combo.entry()->text(), QStringLiteral("Typed"));
}

// List-only with no items: Down finds no row to take, so the old text is cleared from both value
// and display.
TEST_F(ComboBoxTest, ListOnlyEmptyListEmptiesTheValue) {
    combo.set_editable(false);
    combo.set_text("old");
    show();
    combo.display()->setFocus();
    QTest::keyClick(combo.display(), Qt::Key_Down);
    EXPECT_TRUE(combo.value().isEmpty());
    EXPECT_TRUE(combo.display()->text().isEmpty());
}

// One case per form and per order of filling.
struct StoredValueRow {
    const char* name;
    bool editable;
    bool value_first;  // the stored value comes before the list is filled
};

class ComboStoredValue : public ComboBoxTest, public testing::WithParamInterface<StoredValueRow> {};

// Guards the mend: a list loaded with a stored value ("contains" of a condition) stepped from the
// top of the list; Down and Up now start from the stored value's row.
TEST_P(ComboStoredValue, UpAndDownStartFromIt) {
    // "contains" is row 2, so Down gives row 3 ("matches regexp"), and two Ups from there give row
    // 1 ("is like").
    const QStringList operators = {"is exactly", "is like", "contains", "matches regexp", "is contained"};
    combo.set_editable(GetParam().editable);
    if (GetParam().value_first) combo.set_value("contains");
    combo.set_items(operators);
    if (!GetParam().value_first) combo.set_value("contains");
    show();
    // Keys go to the line edit in the editable form and to the display in the list-only form.
    QWidget* keys = GetParam().editable ? static_cast<QWidget*>(combo.entry()) : combo.display();
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_Down);
    EXPECT_EQ(combo.value(), QStringLiteral("matches regexp"));
    QTest::keyClick(keys, Qt::Key_Up);
    QTest::keyClick(keys, Qt::Key_Up);
    EXPECT_EQ(combo.value(), QStringLiteral("is like"));
}

INSTANTIATE_TEST_SUITE_P(Forms, ComboStoredValue,
                         testing::Values(StoredValueRow{"editable_value_then_list", true, true},
                                         StoredValueRow{"editable_list_then_value", true, false},
                                         StoredValueRow{"list_only_value_then_list", false, true},
                                         StoredValueRow{"list_only_list_then_value", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two presses of c land on COM2, and m then jumps straight to Modem, with no list opened.
TEST_F(ComboBoxTest, ListOnlyTypeAheadTakesTheRowAtOnce) {
    combo.set_editable(false);
    combo.set_items({"COM1", "COM2", "Modem", "COM3"});
    show();
    combo.display()->setFocus();
    QTest::keyClicks(combo.display(), "cc");
    EXPECT_EQ(combo.value(), QStringLiteral("COM2"));
    QTest::keyClicks(combo.display(), "m");
    EXPECT_EQ(combo.value(), QStringLiteral("Modem"));
}

// One wheel notch (120) downward is sent straight to the display, and the value must stay b.
TEST_F(ComboBoxTest, WheelNeverChangesTheValue) {
    combo.set_editable(false);
    combo.set_items({"a", "b", "c"});
    combo.set_text("b");
    show();
    QWheelEvent wheel(QPointF(5, 5), combo.display()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(combo.display(), &wheel);
    EXPECT_EQ(combo.value(), QStringLiteral("b"));
}

// Rows put in the list, rows the dropdown should show, and whether the scroll bar is forced on.
struct OpenCase {
    const char* name;
    int rows;
    int shown_rows;
    bool scrollbar;
};

class ComboListHeight : public ComboBoxTest, public testing::WithParamInterface<OpenCase> {};

// The dropdown is shown rows times one row's height plus 4 tall; for example, 3 rows of 20 px give
// 64. Its top sits one pixel below the box, and it is exactly as wide as the box.
TEST_P(ComboListHeight, OpensBelowTheBox) {
    QStringList rows;
    for (int i = 0; i < GetParam().rows; ++i) rows << QStringLiteral("row %1").arg(i);
    combo.set_items(rows);
    show();
    combo.open_list();
    ASSERT_TRUE(combo.is_open());
    const int row_height = combo.list()->sizeHintForRow(0);
    EXPECT_EQ(combo.dropdown()->height(), GetParam().shown_rows * row_height + 4);
    EXPECT_EQ(combo.list()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, GetParam().scrollbar);
    EXPECT_EQ(combo.dropdown()->geometry().top(), combo.mapToGlobal(QPoint(0, combo.height())).y() + 1);
    EXPECT_EQ(combo.dropdown()->width(), combo.width());
    // Only the twenty-row case saves a picture of the dialog.
    if (GetParam().rows == 20) dovrel::test::save_screenshot(&dialog, "dialog");
    combo.close_list();
    EXPECT_FALSE(combo.dropdown()->isVisible());
}

// Twenty rows are capped at sixteen shown, with the scroll bar always on; three rows show all
// three with none.
INSTANTIATE_TEST_SUITE_P(Rows, ComboListHeight,
                         testing::Values(OpenCase{"TwentyRowsShowSixteen", 20, 16, true},
                                         OpenCase{"ThreeRowsShowThree", 3, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the dialog 60 px above the screen's bottom, the list's bottom must sit one pixel above the
// box's top.
TEST_F(ComboBoxTest, NearTheScreenBottomTheListOpensAbove) {
    combo.set_items({"a", "b", "c", "d", "e", "f"});
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    dialog.move(0, screen.bottom() - 60);
    show();
    combo.open_list();
    EXPECT_EQ(combo.dropdown()->geometry().bottom(), combo.mapToGlobal(QPoint(0, 0)).y() - 1);
}

// reaches_dialog: whether the key accepts or rejects the dialog rather than being kept by the box.
struct KeyCase {
    const char* name;
    bool editable;
    bool open;
    Qt::Key key;
    bool reaches_dialog;
};

class ComboKeysToDialog : public ComboBoxTest, public testing::WithParamInterface<KeyCase> {};

// A default OK button makes Return accept the dialog and Escape reject it. The counters record
// which one happened, and the list must end up closed in every case.
TEST_P(ComboKeysToDialog, EscapeAndReturn) {
    const KeyCase& c = GetParam();
    combo.set_editable(c.editable);
    combo.set_items({"one", "two"});
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.layout()->addWidget(ok);
    int accepted = 0, rejected = 0;
    QObject::connect(&dialog, &QDialog::accepted, [&] { ++accepted; });
    QObject::connect(&dialog, &QDialog::rejected, [&] { ++rejected; });
    show();
    QWidget* target = c.editable ? static_cast<QWidget*>(combo.entry()) : combo.display();
    target->setFocus();
    if (c.open) {
        combo.open_list();
        // With the list open, the key goes to the list widget itself.
        target = combo.list();
    }
    QTest::keyClick(target, c.key);
    EXPECT_EQ(accepted + rejected, c.reaches_dialog ? 1 : 0);
    EXPECT_FALSE(combo.is_open());
}

// A closed box passes Escape and Return on to the dialog, while an open list consumes them.
INSTANTIATE_TEST_SUITE_P(
    Keys, ComboKeysToDialog,
    testing::Values(KeyCase{"EditableClosedEscape", true, false, Qt::Key_Escape, true},
                    KeyCase{"EditableClosedReturn", true, false, Qt::Key_Return, true},
                    KeyCase{"ListOnlyClosedEscape", false, false, Qt::Key_Escape, true},
                    KeyCase{"ListOnlyClosedReturn", false, false, Qt::Key_Return, true},
                    KeyCase{"EditableOpenEscape", true, true, Qt::Key_Escape, false},
                    KeyCase{"ListOnlyOpenReturn", false, true, Qt::Key_Return, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Regression: a label's Alt letter did nothing for a combo box, which took no focus itself.
class ComboLabelLetter : public ComboBoxTest, public testing::WithParamInterface<bool> {};

// The label's buddy is the box itself. Alt+P must land focus on its inner entry or display, and
// Tab from there must leave the box.
TEST_P(ComboLabelLetter, FocusesTheBoxAndTabGoesOn) {
    const bool editable = GetParam();
    combo.set_editable(editable);
    auto* label = new QLabel("&Port", &dialog);
    label->setBuddy(&combo);
    auto* other = new QLineEdit(&dialog);
    dialog.layout()->addWidget(label);
    dialog.layout()->addWidget(other);
    show();
    dialog.activateWindow();
    // Alt shortcuts act only in the active window, so the test waits for activation before
    // pressing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());
    QTest::keyClick(&dialog, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(editable ? combo.entry()->hasFocus() : combo.display()->hasFocus());
    // Tab from the box goes on to the next field, not back into the box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), other);
}

INSTANTIATE_TEST_SUITE_P(Forms, ComboLabelLetter, testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Editable" : "ListOnly"); });

TEST_F(ComboBoxTest, DisabledBoxRefusesToOpen) {
    combo.set_items({"a"});
    show();
    combo.setEnabled(false);
    combo.open_list();
    EXPECT_FALSE(combo.is_open());
}

} // namespace

namespace {

// The box asks for its width in characters of "0" (20 unless set), in both forms; the characters
// set are what a layout with room gives it.
struct WidthCase {
    const char* name;
    bool editable;
    int chars;  // 0: the default
};

class ComboWidth : public testing::TestWithParam<WidthCase> {};

// The hint of a one-character box is subtracted, leaving exactly chars−1 widths of 0 whatever the
// frame. For example, 5 chars with a 7 px 0 give 28.
TEST_P(ComboWidth, AsksForItsWidthInCharacters) {
    gu::ComboBox combo(nullptr, GetParam().editable);
    if (GetParam().chars > 0) combo.set_width_chars(GetParam().chars);
    const int chars = GetParam().chars > 0 ? GetParam().chars : gu::ComboBox::default_width_chars;
    EXPECT_EQ(combo.width_chars(), chars);
    const int zero = combo.entry()->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    gu::ComboBox one(nullptr, GetParam().editable);
    one.set_width_chars(1);
    EXPECT_EQ(combo.sizeHint().width() - one.sizeHint().width(), zero * (chars - 1));
    // Placed at its own size, it shows that many characters.
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    // AlignLeft in a 2000 px window lets the box keep its hinted width instead of stretching.
    row->addWidget(&combo, 0, Qt::AlignLeft);
    window.resize(2000, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* field = GetParam().editable ? static_cast<QWidget*>(combo.entry()) : combo.display();
    // The field must fit chars zeros yet stay narrower than one more zero plus 8 px of slack.
    EXPECT_GE(field->width(), zero * chars);
    EXPECT_LT(field->width(), zero * (chars + 1) + 8);
    // combo is declared before window, so window is destroyed first and would delete its child;
    // unparenting it here prevents that.
    row->removeWidget(&combo);
    combo.setParent(nullptr);
}

// Both forms at the default width, plus the editable form at 5 characters and the list-only form
// at 40.
INSTANTIATE_TEST_SUITE_P(Chars, ComboWidth, testing::Values(
    WidthCase{"EditableDefault", true, 0}, WidthCase{"ListOnlyDefault", false, 0},
    WidthCase{"EditableFive", true, 5}, WidthCase{"ListOnlyForty", false, 40}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
