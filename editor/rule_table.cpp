/*
 * Drives the rule table's editing on top of RuleTableModel. A QItemSelectionModel holds the
 * selected rows and the current (active) row, a QUndoStack holds HistoryEntry objects, and signals
 * from both keep the command objects enabled or disabled. Each editing method makes its change
 * directly and pushes a pair of closures that undo and redo it by row position; because the entry
 * skips its first redo, pushing repeats nothing. Action dialogs run through the runner given to
 * set_action_dialog, and m_loads keeps their answers out of a table reloaded meanwhile. The
 * history's clean state stands for the saved file.
 */
#include "editor/rule_table.h"

#include "editor/history_entry.h"
#include "editor/record_text.h"
#include "widgets/command_action.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QUndoStack>

#include <algorithm>
#include <numeric>

namespace dovrel::editor {

namespace {

// Binds a RuleTable member to a named command, so triggering the command calls that member on this
// table.
gu::CommandAction* make_command(RuleTable* table, const char* name, void (RuleTable::*run)()) {
    return new gu::CommandAction(QString::fromLatin1(name), gu::CommandAction::plain([table, run] { (table->*run)(); }),
                                 QStringLiteral("normal"), table);
}

// Gives the positions rows reach after a one-step move: shifted({2,3}, -1) gives {1,2}.
std::vector<int> shifted(const std::vector<int>& positions, int by) {
    std::vector<int> out(positions);
    for (int& position : out) position += by;
    return out;
}

} // namespace

RuleTable::RuleTable(QObject* parent)
    : QObject(parent), m_model(new RuleTableModel(this)), m_selection(new QItemSelectionModel(m_model, this)),
      m_history(new QUndoStack(this)) {
    m_commands.cut = make_command(this, "action.Edit.cut", &RuleTable::cut);
    m_commands.copy = make_command(this, "action.Edit.copy", &RuleTable::copy);
    m_commands.clear = make_command(this, "action.Edit.clear", &RuleTable::clear);
    m_commands.paste = make_command(this, "action.Edit.paste", &RuleTable::paste);
    m_commands.undo = make_command(this, "action.Edit.undo", &RuleTable::undo);
    m_commands.redo = make_command(this, "action.Edit.redo", &RuleTable::redo);
    m_commands.move_up = make_command(this, "action.Edit.moveup", &RuleTable::move_up);
    m_commands.move_down = make_command(this, "action.Edit.movedown", &RuleTable::move_down);
    m_commands.select_all = make_command(this, "action.Edit.selectAll", &RuleTable::select_all);
    m_commands.current = make_command(this, "action.Edit.current", &RuleTable::edit_action);

    // Any change of selection re-enables Select All, which select_all disables once everything is
    // selected.
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, [this] {
        m_commands.select_all->set_enabled(true);
        refresh_selection_commands();
    });
    // Row count changes decide whether Move Down is possible, so they refresh the commands too;
    // resets and moves (layoutChanged) do the same.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(m_model, signal, this, &RuleTable::refresh_selection_commands);
    }
    connect(m_model, &QAbstractItemModel::modelReset, this, &RuleTable::refresh_selection_commands);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &RuleTable::refresh_selection_commands);
    connect(m_history, &QUndoStack::indexChanged, this, &RuleTable::refresh_history_commands);
    // cleanChanged is needed on its own, since setClean changes the clean state without moving the
    // index.
    connect(m_history, &QUndoStack::cleanChanged, this, &RuleTable::refresh_history_commands);
    // Sets the starting states: with no selection and an empty history, cut, copy, delete, the
    // moves, undo and redo start disabled.
    refresh_selection_commands();
    refresh_history_commands();
}

RuleTable::~RuleTable() = default;

// HistoryEntry skips its first redo, so push never runs forth; the change must already be made, or
// be made right after the push, as remove_rows does.
void RuleTable::push(std::function<void()> back, std::function<void()> forth) {
    m_history->push(new HistoryEntry(std::move(back), std::move(forth)));
}

void RuleTable::edit_action() {
    const int active = active_position();
    // Edit Item needs both an active row and a dialog runner; without either it does nothing.
    if (active < 0 || !m_action_dialog) return;
    const Record old_record = m_model->record(active);
    ActionDialogRequest request;
    // An empty row has no type code, so the dialog gets an empty one.
    request.type_code = old_record.empty() ? std::string() : old_record.front();
    request.record = old_record;
    request.rows = m_model->records();
    request.offer_up_to = static_cast<size_t>(active);
    request.connection = m_connection;
    request.parent = m_dialog_parent;
    // The old connection and record are kept for undo, since the dialog may change the file-wide
    // connection together with the record.
    const std::string old_connection = m_connection;
    const std::uint64_t loads = m_loads;
    auto answer = m_action_dialog(request);
    // A table loaded anew while the dialog was open no longer holds the row it was asked for.
    if (!answer || loads != m_loads) return;
    m_model->set_record(active, answer->record);
    m_connection = answer->connection;
    // OK counts as a change even when nothing was altered.
    auto put = [this, active](const std::string& connection, const Record& record) {
        return [this, active, connection, record] {
            m_connection = connection;
            // Undo and redo first make the edited row the only selected and active row, then
            // restore the row's content.
            select_positions({active}, active);
            m_model->set_record(active, record);
        };
    };
    // put captures copies of the connection and the record, so later edits cannot alter what undo
    // and redo restore.
    push(put(old_connection, old_record), put(answer->connection, answer->record));
}

void RuleTable::insert_action(const std::string& code) {
    if (!m_action_dialog) return;
    const int active = active_position();
    ActionDialogRequest request;
    request.type_code = code;
    request.rows = m_model->records();
    if (active >= 0) request.offer_up_to = static_cast<size_t>(active);
    // Unlike editing, insertion offers rows up to and including the active one.
    request.offer_inclusive = true;
    request.connection = m_connection;
    request.parent = m_dialog_parent;
    const std::string old_connection = m_connection;
    const std::uint64_t loads = m_loads;
    auto answer = m_action_dialog(request);
    if (!answer || loads != m_loads) return;
    // The new row goes after the active row, or at the end when none is active: with 4 rows and
    // row 1 active it lands at 2.
    const int position = m_model->insert_records(active < 0 ? m_model->row_count() : active + 1, {answer->record});
    m_connection = answer->connection;
    push(
        [this, old_connection, position] {
            m_connection = old_connection;
            // Undo removes the row at the position insert_records returned.
            m_model->remove_positions({position});
        },
        [this, answer = *answer, active] {
            m_connection = answer.connection;
            // Redo repeats the placement from the active position captured at insert time, which
            // matches the first insert once undo has restored the table; it then makes the old
            // active row active again, not the new one.
            m_model->insert_records(active < 0 ? m_model->row_count() : active + 1, {answer.record});
            if (active >= 0) select_positions({active}, active);
        });
}

void RuleTable::cut() { remove_rows(selected_positions(), true); }

void RuleTable::clear() { remove_rows(selected_positions(), false); }

void RuleTable::copy() {
    // With nothing selected the clipboard keeps what it holds.
    if (selected_positions().empty()) return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(selection_text()));
}

void RuleTable::remove_rows(const std::vector<int>& positions, bool to_clipboard) {
    if (positions.empty()) return;
    const int active = active_position();
    // A row's id survives the shifting of positions, so the active row can be found again after
    // the removal; the 0 here is never looked up, because still_active checks active first.
    const std::uint64_t active_id = active < 0 ? 0 : m_model->row_id(active);
    // The clipboard text is taken before removal, while selection_text still sees the rows.
    if (to_clipboard) QGuiApplication::clipboard()->setText(QString::fromStdString(selection_text()));
    std::vector<std::pair<int, Record>> removed;
    removed.reserve(positions.size());
    // Each record is saved with its position, so undo can put every row back where it was.
    for (int position : positions) removed.emplace_back(position, m_model->record(position));
    // Pushed before the removal: the skipped first redo leaves the push without effect, and the
    // lines below do the work.
    push(
        [this, removed, positions] {
            m_model->insert_at_positions(removed);
            // Undo reselects the restored rows and makes the last of them active.
            select_positions(positions, positions.back());
        },
        [this, positions] {
            m_model->remove_positions(positions);
            m_selection->clearSelection();
        });
    m_selection->clearSelection();
    m_model->remove_positions(positions);
    // If the active row survived, it stays active at its new position. If it was removed, the row
    // that slid into its position is selected instead, when there is one: with 5 rows and active
    // row 2 removed, the former row 3 is selected as row 2.
    const int still_active = active < 0 ? -1 : m_model->position_of(active_id);
    if (still_active >= 0) {
        set_active(still_active);
    } else if (active >= 0 && active < m_model->row_count()) {
        select_positions({active}, active);
    }
}

void RuleTable::paste() {
    // Only text that pasted_records accepts as records is pasted; any other clipboard text is
    // ignored.
    auto records = pasted_records(QGuiApplication::clipboard()->text().toStdString());
    if (!records || records->empty()) return;
    const int active = active_position();
    // The rows go after the active row, or at the end when none is active, as in insert_action.
    const int position = m_model->insert_records(active < 0 ? m_model->row_count() : active + 1, *records);
    std::vector<int> taken(records->size());
    // taken lists the positions of the pasted rows: 3 records at position 2 give {2,3,4}, which
    // undo removes.
    std::iota(taken.begin(), taken.end(), position);
    push([this, taken] { m_model->remove_positions(taken); },
         [this, records = *records, active] {
             m_model->insert_records(active < 0 ? m_model->row_count() : active + 1, records);
         });
    // With no active row before, row 0 becomes selected and active afterwards, not the rows
    // appended at the end.
    if (active < 0) select_positions({0}, 0);
}

void RuleTable::move_up() { move_rows(true); }

void RuleTable::move_down() { move_rows(false); }

void RuleTable::move_rows(bool up) {
    const std::vector<int> old_positions = selected_positions();
    if (old_positions.empty()) return;
    // Nothing moves when the selection already touches the edge it would move towards.
    if (up ? old_positions.front() == 0 : old_positions.back() == m_model->row_count() - 1) return;
    const std::vector<int> new_positions = shifted(old_positions, up ? -1 : 1);
    // Each block of selected rows steps past its neighbour; the selection goes with the rows.
    auto step = [this](const std::vector<int>& from, bool step_up) {
        std::vector<int> order(from);
        // Moving down, rows are swapped from the bottom up, so in the block {1,2} row 2 steps down
        // before row 1 takes its place.
        if (!step_up) std::reverse(order.begin(), order.end());
        m_selection->clearSelection();
        m_model->move_by_one(order, step_up);
        // Passing -1 leaves the active row alone; the model's persistent index has already
        // followed it.
        select_positions(shifted(from, step_up ? -1 : 1), -1);
    };
    step(old_positions, up);
    // Undo steps the rows back from where they now stand; redo repeats the first step from the old
    // positions.
    push([step, new_positions, up] { step(new_positions, !up); },
         [step, old_positions, up] { step(old_positions, up); });
}

void RuleTable::select_all() {
    if (m_model->row_count() > 0) {
        // Selects every cell of every row as a single range, replacing any earlier selection.
        m_selection->select(QItemSelection(m_model->index(0, 0),
                                           m_model->index(m_model->row_count() - 1, RuleTableModel::column_count - 1)),
                            QItemSelectionModel::ClearAndSelect);
    }
    // Disabled even on an empty table; the next selection change enables it again.
    m_commands.select_all->set_enabled(false);
}

void RuleTable::undo() {
    if (m_history->canUndo()) m_history->undo();
}

void RuleTable::redo() {
    if (m_history->canRedo()) m_history->redo();
}

void RuleTable::load(std::vector<Record> records) {
    // Raising the count makes stale any dialog answer still pending from before this load
    // (edit_action, insert_action).
    ++m_loads;
    // QItemSelectionModel::clear drops the current index as well as the selection, so no row is
    // active after loading.
    m_selection->clear();
    m_model->replace_all(std::move(records));
}

void RuleTable::clean_history() {
    m_history->clear();
    refresh_history_commands();
}

void RuleTable::mark_saved() {
    m_history->setClean();
    refresh_history_commands();
}

// The clean state marks the saved file, so undoing back to the save point counts as saved again.
bool RuleTable::unsaved() const { return !m_history->isClean(); }

std::vector<int> RuleTable::selected_positions() const {
    std::vector<int> positions;
    // A selection is a set of ranges that may overlap. The rows are gathered, sorted and
    // deduplicated, so callers get ascending unique positions, as the model's edit methods expect.
    for (const QItemSelectionRange& range : m_selection->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) positions.push_back(row);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

int RuleTable::active_position() const {
    const QModelIndex current = m_selection->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void RuleTable::select_positions(const std::vector<int>& positions, int active) {
    QItemSelection selection;
    const int last_column = RuleTableModel::column_count - 1;
    for (size_t i = 0; i < positions.size();) {
        size_t end = i;
        while (end + 1 < positions.size() && positions[end + 1] == positions[end] + 1) ++end;
        selection.select(m_model->index(positions[i], 0), m_model->index(positions[end], last_column));
        i = end + 1;
    }
    m_selection->select(selection, QItemSelectionModel::ClearAndSelect);
    if (active >= 0) set_active(active);
}

void RuleTable::set_active(int position) {
    // NoUpdate moves the current index without touching the selection.
    m_selection->setCurrentIndex(m_model->index(position, 0), QItemSelectionModel::NoUpdate);
}

std::string RuleTable::selection_text() const {
    std::vector<int> positions = selected_positions();
    // Creation order, which moves may have made differ from the display order.
    std::sort(positions.begin(), positions.end(),
              [this](int a, int b) { return m_model->row_id(a) < m_model->row_id(b); });
    std::vector<Record> records;
    records.reserve(positions.size());
    for (int position : positions) records.push_back(m_model->record(position));
    return clipboard_text(records);
}

void RuleTable::refresh_selection_commands() {
    const std::vector<int> positions = selected_positions();
    const bool any = !positions.empty();
    m_commands.cut->set_enabled(any);
    m_commands.copy->set_enabled(any);
    m_commands.clear->set_enabled(any);
    // Move Up needs the first selected row below row 0 and Move Down the last one above the final
    // row, the same checks move_rows makes.
    m_commands.move_up->set_enabled(any && positions.front() > 0);
    m_commands.move_down->set_enabled(any && positions.back() < m_model->row_count() - 1);
}

void RuleTable::refresh_history_commands() {
    m_commands.undo->set_enabled(m_history->canUndo());
    m_commands.redo->set_enabled(m_history->canRedo());
    // Every change of the history refreshes the title, so report each one.
    Q_EMIT unsaved_changed(unsaved());
}

} // namespace dovrel::editor
