// The table's own keys and mouse bindings, sent as real events to the view.
#include "editor/rule_table_view.h"
#include "editor/tests/table_fixture.h"

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

namespace dovrel::editor::test {
namespace {

// after is the information texts in row order once the key has run. clipboard_holds_b asks whether
// row B was copied. dialog_opened asks whether exactly one action dialog request was made.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Infos after;
    bool clipboard_holds_b;
    bool dialog_opened;
};

class RuleTableKeysTest : public TableFixture, public ::testing::WithParamInterface<KeyCase> {
protected:
    // The view is shown and focused so that QTest key clicks reach its key handling. The rows are
    // named A, B and C.
    void SetUp() override {
        TableFixture::SetUp();
        view = std::make_unique<RuleTableView>(&table);
        view->resize(600, 300);
        view->show();
        fill({"A", "B", "C"});
        view->setFocus();
    }
    std::unique_ptr<RuleTableView> view;
};

TEST_P(RuleTableKeysTest, KeyRunsItsCommandOnTheSelection) {
    const KeyCase& c = GetParam();
    // The clipboard is preloaded with record P. Ctrl+V then has a row to paste, and a cut or copy
    // visibly replaces it with B.
    QApplication::clipboard()->setText(QString::fromStdString(clipboard_text({make_record("store", "P")})));
    // Row B is both selected and active. Ctrl+V therefore pastes P after it (A B P C), Alt+Up
    // gives B A C and Alt+Down gives A C B.
    table.select_positions({1}, 1);
    QTest::keyClick(view.get(), c.key, c.modifiers);
    EXPECT_EQ(infos(), c.after);
    if (c.clipboard_holds_b) {
        EXPECT_EQ(clipboard(), clipboard_text({make_record("store", "B")}));
    }
    // Only Return and keypad Enter should open the edit dialog; every other key must leave the
    // requests empty.
    EXPECT_EQ(requests.size(), c.dialog_opened ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, RuleTableKeysTest, ::testing::Values(
    KeyCase{"CtrlX", Qt::Key_X, Qt::ControlModifier, {"A", "C"}, true, false},
    KeyCase{"CtrlC", Qt::Key_C, Qt::ControlModifier, {"A", "B", "C"}, true, false},
    KeyCase{"CtrlV", Qt::Key_V, Qt::ControlModifier, {"A", "B", "P", "C"}, false, false},
    KeyCase{"Delete", Qt::Key_Delete, Qt::NoModifier, {"A", "C"}, false, false},
    KeyCase{"AltUp", Qt::Key_Up, Qt::AltModifier, {"B", "A", "C"}, false, false},
    KeyCase{"AltDown", Qt::Key_Down, Qt::AltModifier, {"A", "C", "B"}, false, false},
    KeyCase{"Return", Qt::Key_Return, Qt::NoModifier, {"A", "B", "C"}, false, true},
    KeyCase{"Enter", Qt::Key_Enter, Qt::KeypadModifier, {"A", "B", "C"}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

using RuleTableMouseTest = RuleTableKeysTest;

TEST_F(RuleTableMouseTest, DoubleClickEditsTheRowUnderThePointer) {
    // This is the centre of row 2 in column 1. The single click comes first, so the double click
    // lands on a row that is already current.
    const QPoint row_two = view->visualRect(table.model()->index(2, 1)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row_two);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row_two);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].record);
    // Element 1 of a record is its information text, so "C" proves the dialog got the row under
    // the pointer.
    EXPECT_EQ((*requests[0].record)[1], "C");
}

// Guards the table against tooltips: a long information or condition text shown as a tooltip was
// read as markup and laid out on every hover (a 32,767 px wide tip for 100,000 characters).
TEST_F(RuleTableMouseTest, HoverOverACellShowsNoTooltip) {
    // The same text, markup plus 100,000 characters, fills both the information and the condition.
    const std::string markup = "<b>bold</b> " + std::string(100000, 'x');
    table.load({{"store", markup, markup, "edit:matchval {}"}});
    // Each column is checked twice: in the model (no ToolTipRole data) and in the view, through a
    // real tooltip help event sent to the viewport.
    for (int column = 0; column < RuleTableModel::column_count; ++column) {
        const QModelIndex cell = table.model()->index(0, column);
        EXPECT_FALSE(table.model()->data(cell, Qt::ToolTipRole).isValid()) << "column " << column;
        const QPoint at = view->visualRect(cell).center();
        QHelpEvent hover(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &hover);
        EXPECT_FALSE(QToolTip::isVisible()) << "column " << column;
        // Hiding any tip keeps one column's tip from carrying over into the next column's check.
        QToolTip::hideText();
    }
}

TEST_F(RuleTableMouseTest, RightButtonActivatesTheRowAndAsksForTheMenuWithoutSelecting) {
    table.select_positions({0}, 0);
    int menus = 0;
    QObject::connect(view.get(), &RuleTableView::context_menu_wanted, [&] { ++menus; });
    // The right click on row 2 must move the active row there, emit context_menu_wanted once and
    // keep the earlier selection {0}.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(table.model()->index(2, 1)).center());
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(table.active_position(), 2);
    EXPECT_EQ(table.selected_positions(), (Positions{0}));
}

} // namespace
} // namespace dovrel::editor::test
