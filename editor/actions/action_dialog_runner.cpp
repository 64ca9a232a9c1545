/*
 * Wraps edit_action as an ActionDialogRunner for the rule table. Table rows of four elements
 * become rules::ActionRecord values, the dialog edits one of them, and its result is turned back
 * into a row, with the parameters merged into one dict string.
 */
#include "editor/actions/action_dialog_runner.h"

#include "editor/actions/offered_names.h"
#include "runtime/tcl_values.h"

namespace dovrel::editor {

namespace {

// A table row's elements as an action record; nothing for a row that is not one.
std::optional<rules::ActionRecord> action_record(const Record& row) {
    // A row is type, information, condition and a parameter dict; any other length, or a dict that
    // does not split, is no action record.
    if (row.size() != 4) return std::nullopt;
    auto params = tcl::split_dict(row[3]);
    if (!params) return std::nullopt;
    return rules::ActionRecord{row[0], row[1], row[2], std::move(*params)};
}

std::vector<rules::ActionRecord> action_records(const std::vector<Record>& rows) {
    std::vector<rules::ActionRecord> records;
    for (const Record& row : rows) {
        // Rows that are not action records are skipped, so they offer no variables or marks.
        if (auto record = action_record(row)) records.push_back(std::move(*record));
    }
    return records;
}

} // namespace

ActionDialogRunner make_action_dialog_runner(ActionDialogHooks hooks) {
    return [hooks = std::move(hooks)](const ActionDialogRequest& request) -> std::optional<ActionDialogAnswer> {
        ActionEditRequest edit;
        if (request.record) {
            auto record = action_record(*request.record);
            // A malformed existing record gives nothing without opening the dialog.
            if (!record) return std::nullopt;
            edit.record = std::move(*record);
        } else {
            edit.record.type = request.type_code;
        }
        const auto rows_before = action_records(request.rows_before);
        edit.variables = collect_vars(rows_before, std::nullopt);
        edit.marks = collect_marks(request.all_rows.empty() ? rows_before : action_records(request.all_rows));
        edit.connection = request.connection;
        auto result = edit_action(request.parent, edit, hooks);
        if (!result) return std::nullopt;
        const rules::ActionRecord& r = result->record;
        return ActionDialogAnswer{{r.type, r.information, r.condition, tcl::merge_dict(r.params)}, result->connection};
    };
}

} // namespace dovrel::editor
