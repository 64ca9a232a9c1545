#pragma once
// What the rule table calls to create or change an action: one modal dialog per action type.
//
//   ActionEditRequest request{record, collect_vars(rows, active_row), collect_marks(rows), connection};
//   if (auto edited = edit_action(window, request)) { replace the row with edited->record;
//                                                       connection = edited->connection; }

#include "rules/action_record.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace dovrel::editor {

struct ActionEditRequest {
    // The record to edit; a new action is a record with only its type code set.
    rules::ActionRecord record;
    std::vector<std::string> variables; // collect_vars(): the Variable lists and insertion menus
    std::vector<std::string> marks;     // collect_marks(): the Go To list
    std::string connection;             // the rule file's connection string (shown by the SQL page)
};

struct ActionEditResult {
    rules::ActionRecord record;
    std::string connection; // changed only by the SQL page
};

struct ActionDialogHooks {
    // Help button and F1: the topic of the dialog's type. Unset: nothing happens.
    std::function<void(const QString& topic)> help;
    // "Connect DB...": the completed connection string, or nothing. Unset: the built-in prompt.
    std::function<std::optional<std::string>(QWidget* parent)> connect_database;
};

// Shows the dialog of the record's type, modal over parent; nothing on Cancel, Escape, the close
// box, or an unknown type code.
std::optional<ActionEditResult> edit_action(QWidget* parent, const ActionEditRequest& request,
                                            const ActionDialogHooks& hooks = {});

} // namespace dovrel::editor
