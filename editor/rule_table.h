#pragma once
// The rule table's editing: selection and active row, the editing commands (edit, insert, cut,
// copy, paste, delete, move up and down, select all), the clipboard text, the history with undo and
// redo, and whether the table differs from the saved file. The view (rule_table_view.h) shows it.

#include "editor/action_dialog_seam.h"
#include "editor/rule_table_model.h"

#include <QObject>

namespace gu {
class CommandAction;
}

#include <cstdint>
#include <string>
#include <vector>

class QItemSelectionModel;
class QUndoStack;
class QWidget;

namespace dovrel::editor {

// The command objects whose state the table keeps; menu entries and toolbar buttons follow them.
struct TableCommands {
    gu::CommandAction* cut = nullptr;
    gu::CommandAction* copy = nullptr;
    gu::CommandAction* clear = nullptr;
    gu::CommandAction* paste = nullptr;
    gu::CommandAction* undo = nullptr;
    gu::CommandAction* redo = nullptr;
    gu::CommandAction* move_up = nullptr;
    gu::CommandAction* move_down = nullptr;
    gu::CommandAction* select_all = nullptr;
    gu::CommandAction* current = nullptr;  // the context menu's Edit Item
};

class RuleTable : public QObject {
    Q_OBJECT
public:
    explicit RuleTable(QObject* parent = nullptr);
    ~RuleTable() override;

    RuleTableModel* model() const { return m_model; }
    QItemSelectionModel* selection() const { return m_selection; }
    QUndoStack* history() const { return m_history; }
    const TableCommands& commands() const { return m_commands; }

    // The file-wide database connection string (undo restores it with the record it came with).
    const std::string& connection() const { return m_connection; }
    void set_connection(std::string connection) { m_connection = std::move(connection); }

    void set_action_dialog(ActionDialogRunner runner) { m_action_dialog = std::move(runner); }
    void set_dialog_parent(QWidget* parent) { m_dialog_parent = parent; }

    void edit_action();
    void insert_action(const std::string& code);
    void cut();
    void copy();
    void clear();
    void paste();
    void move_up();
    void move_down();
    void select_all();
    void undo();
    void redo();

    // Empties the table and fills it with the records, without history (New, Open).
    void load(std::vector<Record> records);
    // Forgets the history; the table counts as saved (New, Open).
    void clean_history();
    // The current state is the saved file's (after a successful write).
    void mark_saved();
    bool unsaved() const;

    std::vector<int> selected_positions() const;
    // -1 when no row is active.
    int active_position() const;
    // Selects exactly these rows and makes active (-1: leave the active row alone).
    void select_positions(const std::vector<int>& positions, int active);
    void set_active(int position);
    // The clipboard text of the selected rows (in creation order).
    std::string selection_text() const;

Q_SIGNALS:
    void unsaved_changed(bool unsaved);

private:
    void push(std::function<void()> back, std::function<void()> forth);
    void remove_rows(const std::vector<int>& positions, bool to_clipboard);
    void move_rows(bool up);
    void refresh_selection_commands();
    void refresh_history_commands();

    RuleTableModel* m_model;
    QItemSelectionModel* m_selection;
    QUndoStack* m_history;
    TableCommands m_commands;
    std::string m_connection;
    ActionDialogRunner m_action_dialog;
    QWidget* m_dialog_parent = nullptr;
    // Counts New and Open, so an action dialog's answer never lands in a table replaced meanwhile.
    std::uint64_t m_loads = 0;
};

} // namespace dovrel::editor
