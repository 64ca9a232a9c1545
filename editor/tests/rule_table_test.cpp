/*
 * These tests exercise the rule table's editing commands through TableFixture: delete, cut, copy,
 * paste, block moves, insert and edit through the scripted action dialog, undo and redo on its
 * history, and the unsaved state. fill() loads rows named by their information text and cleans the
 * history, so the first undo step is always the test's own. infos() reads the rows back by those
 * names. SetUp clears the clipboard, so copy and cut results can be compared with clipboard_text.
 * Move cases and refused paste texts run as parameter tables.
 */
#include "widgets/command_action.h"
#include "editor/tests/table_fixture.h"

#include <QIcon>

namespace dovrel::editor::test {
namespace {

using RuleTableTest = TableFixture;

// Rows B and D are deleted while D is active. Undo must restore the rows, the selection {1, 3} and
// the active position 3. It must also return unsaved to false, because the history is back where
// fill cleaned it.
TEST_F(RuleTableTest, DeleteOfRowsTwoAndFourComesBackSelectedWithTheFourthActive) {
    fill({"A", "B", "C", "D", "E"});
    table.select_positions({1, 3}, 3);
    table.clear();
    EXPECT_EQ(infos(), (Infos{"A", "C", "E"}));
    EXPECT_TRUE(table.unsaved());

    table.undo();
    EXPECT_EQ(infos(), (Infos{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(table.selected_positions(), (Positions{1, 3}));
    EXPECT_EQ(table.active_position(), 3);
    EXPECT_FALSE(table.unsaved());

    table.redo();
    EXPECT_EQ(infos(), (Infos{"A", "C", "E"}));
    EXPECT_TRUE(table.selected_positions().empty());
}

// B is deleted from position 1, so C moves into position 1 and becomes the active and selected
// row.
TEST_F(RuleTableTest, DeleteOfTheActiveRowActivatesTheRowThatTakesItsPlace) {
    fill({"A", "B", "C"});
    table.select_positions({1}, 1);
    table.clear();
    EXPECT_EQ(table.active_position(), 1);
    EXPECT_EQ(table.selected_positions(), (Positions{1}));
    EXPECT_EQ(table.model()->record(1)[1], "C");
    // Delete leaves the clipboard alone.
    EXPECT_EQ(clipboard(), "");
}

// Active row E at position 4 is not deleted. Two rows above it go, so it stays active at position
// 2.
TEST_F(RuleTableTest, ActiveRowOutsideAScatteredDeleteStaysActive) {
    fill({"A", "B", "C", "D", "E"});
    table.select_positions({0, 2}, 4);
    table.clear();
    EXPECT_EQ(infos(), (Infos{"B", "D", "E"}));
    EXPECT_EQ(table.active_position(), 2);
}

// After two moves the view shows C A B, yet the copy must list A, B, C: the order in which the
// rows were created, not the order on screen.
TEST_F(RuleTableTest, ClipboardListsRowsInCreationOrderAfterMoves) {
    fill({"A", "B", "C"});
    table.select_positions({2}, 2);
    table.move_up();
    table.move_up();
    ASSERT_EQ(infos(), (Infos{"C", "A", "B"}));
    table.select_all();
    table.copy();
    auto records = pasted_records(clipboard());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0][1], "A");
    EXPECT_EQ((*records)[1][1], "B");
    EXPECT_EQ((*records)[2][1], "C");
}

// A and C are cut together, and the clipboard holds both in one text, in that order.
TEST_F(RuleTableTest, CutCopiesThenDeletesAndUndoRestores) {
    fill({"A", "B", "C"});
    table.select_positions({0, 2}, 2);
    table.cut();
    EXPECT_EQ(infos(), (Infos{"B"}));
    EXPECT_EQ(clipboard(), clipboard_text({make_record("store", "A"), make_record("store", "C")}));
    table.undo();
    EXPECT_EQ(infos(), (Infos{"A", "B", "C"}));
}

// Guards the mend: a cut or copy with nothing selected must not wipe what the user had copied.
TEST_F(RuleTableTest, CutOrCopyWithNothingSelectedLeavesTheClipboardAlone) {
    fill({"A", "B"});
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    table.cut();
    table.copy();
    EXPECT_EQ(clipboard(), "kept");
    EXPECT_EQ(infos(), (Infos{"A", "B"}));
    // Neither command pushed an undo step.
    EXPECT_FALSE(table.history()->canUndo());
}

struct MoveCase {
    const char* name;
    Infos rows;
    Positions selected;
    bool up;
    Infos after;        // equal to rows when nothing may move
    Positions selected_after;
};

class RuleTableMoveTest : public TableFixture, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(RuleTableMoveTest, MovesEachBlockOnePlaceAndUndoPutsItBack) {
    const MoveCase& c = GetParam();
    fill(c.rows);
    // The first selected row is made active, or -1 when nothing is selected.
    table.select_positions(c.selected, c.selected.empty() ? -1 : c.selected.front());
    c.up ? table.move_up() : table.move_down();
    EXPECT_EQ(infos(), c.after);
    EXPECT_EQ(table.selected_positions(), c.selected_after);
    // A move that changes nothing must push no undo step, so undo and redo are tested only for
    // real moves.
    if (c.after == c.rows) {
        EXPECT_FALSE(table.history()->canUndo()) << "a move that moves nothing records nothing";
        return;
    }
    table.undo();
    EXPECT_EQ(infos(), c.rows);
    EXPECT_EQ(table.selected_positions(), c.selected);
    table.redo();
    EXPECT_EQ(infos(), c.after);
}

// In UpWithGaps, B C (positions 1 and 2) moves above A and E (4) moves above D, giving B C A E D F
// with the selection at 0, 1, 3. In DownWithGaps, A moves below B and C D moves below E, giving B
// A E C D F. If the first row is selected for an upward move, or the last for a downward one,
// nothing moves at all, not even the other blocks.
INSTANTIATE_TEST_SUITE_P(Moves, RuleTableMoveTest, ::testing::Values(
    MoveCase{"UpWithGaps", {"A", "B", "C", "D", "E", "F"}, {1, 2, 4}, true, {"B", "C", "A", "E", "D", "F"}, {0, 1, 3}},
    MoveCase{"DownWithGaps", {"A", "B", "C", "D", "E", "F"}, {0, 2, 3}, false, {"B", "A", "E", "C", "D", "F"}, {1, 3, 4}},
    MoveCase{"UpWithTheFirstRowSelected", {"A", "B", "C"}, {0, 2}, true, {"A", "B", "C"}, {0, 2}},
    MoveCase{"DownWithTheLastRowSelected", {"A", "B", "C"}, {1, 2}, false, {"A", "B", "C"}, {1, 2}},
    MoveCase{"UpWithNothingSelected", {"A", "B", "C"}, {}, true, {"A", "B", "C"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Cut and move up start disabled because nothing is selected. With row 0 selected only move up
// stays off, and with row 2 selected only move down does.
TEST_F(RuleTableTest, MoveCommandStatesFollowTheSelection) {
    fill({"A", "B", "C"});
    const auto& commands = table.commands();
    EXPECT_FALSE(commands.cut->is_normal());
    EXPECT_FALSE(commands.move_up->is_normal());
    table.select_positions({0}, 0);
    EXPECT_TRUE(commands.cut->is_normal());
    EXPECT_FALSE(commands.move_up->is_normal());
    EXPECT_TRUE(commands.move_down->is_normal());
    table.select_positions({2}, 2);
    EXPECT_TRUE(commands.move_up->is_normal());
    EXPECT_FALSE(commands.move_down->is_normal());
    table.select_all();
    EXPECT_FALSE(commands.select_all->is_normal()) << "Select All disables itself";
    table.select_positions({1}, 1);
    EXPECT_TRUE(commands.select_all->is_normal()) << "the next selection change enables it again";
}

// With no active row, the pasted rows are appended at the end and then row 0 becomes active and
// selected. One undo removes both pasted rows.
TEST_F(RuleTableTest, PasteWithoutActiveRowAppendsThenActivatesTheFirstRow) {
    fill({"A", "B"});
    QApplication::clipboard()->setText(QString::fromStdString(
        clipboard_text({make_record("store", "X"), make_record("rcpt", "Y")})));
    table.paste();
    EXPECT_EQ(infos(), (Infos{"A", "B", "X", "Y"}));
    EXPECT_EQ(table.active_position(), 0);
    EXPECT_EQ(table.selected_positions(), (Positions{0}));
    table.undo();
    EXPECT_EQ(infos(), (Infos{"A", "B"}));
    table.redo();
    EXPECT_EQ(infos(), (Infos{"A", "B", "X", "Y"}));
}

// The pasted row goes directly after active row 0, and the selection and active row stay at 0.
TEST_F(RuleTableTest, PasteGoesAfterTheActiveRowAndLeavesTheSelection) {
    fill({"A", "B", "C"});
    table.select_positions({0}, 0);
    QApplication::clipboard()->setText(QString::fromStdString(clipboard_text({make_record("store", "X")})));
    table.paste();
    EXPECT_EQ(infos(), (Infos{"A", "X", "B", "C"}));
    EXPECT_EQ(table.active_position(), 0);
    EXPECT_EQ(table.selected_positions(), (Positions{0}));
}

struct RefusedPaste {
    const char* name;
    const char* text;
};

class RuleTablePasteRefusedTest : public TableFixture, public ::testing::WithParamInterface<RefusedPaste> {};

// Each text is refused as a whole: no row is inserted and no undo step is pushed.
TEST_P(RuleTablePasteRefusedTest, InsertsNothingAndRecordsNothing) {
    fill({"A"});
    QApplication::clipboard()->setText(QString::fromUtf8(GetParam().text));
    table.paste();
    EXPECT_EQ(infos(), (Infos{"A"}));
    EXPECT_FALSE(table.history()->canUndo());
}

// The cases cover text that is not a list of records, a record of three elements, a parameter list
// of odd length, keys without the edit: prefix, a single rule file line, and a good record
// followed by a bad one, which rejects the good one too.
INSTANTIATE_TEST_SUITE_P(Texts, RuleTablePasteRefusedTest, ::testing::Values(
    RefusedPaste{"Empty", ""},
    RefusedPaste{"PlainWords", "hello world"},
    RefusedPaste{"MarkerWithoutBlank", "{store x {} {edit:matchval}}"},
    RefusedPaste{"UnbalancedList", "{store x {} {edit:matchval {} "},
    RefusedPaste{"ElementNoList", "{store \"x\"y {} {edit:matchval {}}}"},
    // Guards the mend: text that merely holds the marker gave rows of its words.
    RefusedPaste{"OneRuleFileLine", "mark {Label: x} {} {edit:mark x edit:matchval {} edit:nofurther 0}"},
    RefusedPaste{"SentenceWithTheMarker", "foo edit:matchval bar"},
    RefusedPaste{"RecordOfThreeElements", "{store x {edit:matchval {}}}"},
    RefusedPaste{"ParametersNoDictionary", "{store x {} {edit:matchval {} edit:filename}}"},
    RefusedPaste{"KeysOutsideTheEditSet", "{store x {} {edit:matchval {} filename y}}"},
    RefusedPaste{"OneGoodOneBad", "{store x {} {edit:matchval {}}} {junk edit:matchval {}}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each insert lands directly after active row 1, so the second insert ends up above the first: A B
// second first C. The first request offers rows 0 to 1 inclusive of all three rows, and the active
// row and selection stay at 1.
TEST_F(RuleTableTest, TwoInsertsWhileRowTwoIsActiveLandDirectlyAfterIt) {
    fill({"A", "B", "C"});
    table.select_positions({1}, 1);
    next_answer = ActionDialogAnswer{make_record("delay", "first"), "DSN=x"};
    table.insert_action("delay");
    next_answer = ActionDialogAnswer{make_record("delay", "second"), "DSN=x"};
    table.insert_action("delay");
    EXPECT_EQ(infos(), (Infos{"A", "B", "second", "first", "C"}));
    EXPECT_EQ(table.active_position(), 1);
    EXPECT_EQ(table.selected_positions(), (Positions{1}));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].type_code, "delay");
    EXPECT_FALSE(requests[0].record);
    EXPECT_EQ(requests[0].rows.size(), 3u);
    EXPECT_EQ(requests[0].offer_up_to, 1u);
    EXPECT_TRUE(requests[0].offer_inclusive) << "rows up to and including the active one";

    // The first undo removes "second". The second undo removes "first" and also restores the empty
    // connection, because the dialog's connection was set as part of that insert.
    table.undo();
    EXPECT_EQ(infos(), (Infos{"A", "B", "first", "C"}));
    table.undo();
    EXPECT_EQ(table.connection(), "");
    table.redo();
    EXPECT_EQ(infos(), (Infos{"A", "B", "first", "C"}));
    EXPECT_EQ(table.connection(), "DSN=x");
}

// next_answer is unset, so the dialog returns nullopt for both the edit and the insert, and the
// table stays unchanged and saved.
TEST_F(RuleTableTest, CancelledDialogChangesNothing) {
    fill({"A"});
    table.select_positions({0}, 0);
    table.edit_action();
    table.insert_action("store");
    EXPECT_EQ(infos(), (Infos{"A"}));
    EXPECT_FALSE(table.unsaved());
}

// The answer repeats record B but brings a new connection. That still counts as an unsaved change,
// and undo restores the old connection together with the selection and active row from the time of
// the edit.
TEST_F(RuleTableTest, EditConfirmedWithoutChangeCountsAndUndoRestoresConnection) {
    fill({"A", "B"});
    table.set_connection("old");
    table.select_positions({1}, 1);
    next_answer = ActionDialogAnswer{make_record("store", "B"), "new"};
    table.edit_action();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].offer_up_to, 1u);
    EXPECT_FALSE(requests[0].offer_inclusive) << "rows above the active one";
    EXPECT_TRUE(table.unsaved());
    EXPECT_EQ(table.connection(), "new");
    table.select_positions({0}, 0);
    table.undo();
    EXPECT_EQ(table.connection(), "old");
    EXPECT_EQ(table.selected_positions(), (Positions{1}));
    EXPECT_EQ(table.active_position(), 1);
}

// clear makes the table unsaved, mark_saved makes it saved, undo makes it unsaved and redo returns
// to saved. A new clear after an undo discards the redo branch that held the saved state.
TEST_F(RuleTableTest, UnsavedStateFollowsSaveUndoAndRedo) {
    fill({"A", "B", "C"});
    EXPECT_FALSE(table.unsaved());
    table.select_positions({0}, 0);
    table.clear();
    EXPECT_TRUE(table.unsaved());
    table.mark_saved();
    EXPECT_FALSE(table.unsaved());
    table.undo();
    EXPECT_TRUE(table.unsaved());
    table.redo();
    EXPECT_FALSE(table.unsaved()) << "redo back to the saved position";
    table.undo();
    // A new edit after undoing past the saved position: the saved state cannot come back.
    table.select_positions({2}, 2);
    table.clear();
    EXPECT_TRUE(table.unsaved());
    table.undo();
    EXPECT_TRUE(table.unsaved());
    EXPECT_FALSE(table.history()->canUndo());
    table.mark_saved();
    EXPECT_FALSE(table.unsaved());
}

// The unknown code "teleport" shows as is with no icon, "sql" shows its title with an icon, and
// the empty record shows empty cells.
TEST_F(RuleTableTest, UnknownTypeShowsItsCodeAndNoIcon) {
    table.load({{"teleport", "info", "cond", ""}, make_record("sql", "q"), {}});
    auto* model = table.model();
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), "teleport");
    EXPECT_TRUE(model->data(model->index(0, 0), Qt::DecorationRole).isNull());
    EXPECT_EQ(model->data(model->index(1, 0), Qt::DisplayRole).toString(), "Execute SQL query");
    EXPECT_FALSE(model->data(model->index(1, 0), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(model->data(model->index(0, 2), Qt::DisplayRole).toString(), "cond");
    EXPECT_EQ(model->data(model->index(2, 1), Qt::DisplayRole).toString(), "") << "an empty line's row";
}

} // namespace
} // namespace dovrel::editor::test
