/*
 * Connects the editor window to the action dialogs, the help viewer and the settings store.
 * make_edit_request turns each table row into an action record, falling back to a record that
 * holds only the first word as its type, and gathers the offered variables and the marks.
 * action_dialog_runner wraps that request in a closure that runs the dialog and parses its answer
 * back into a table record. wire_desktop_parts sets that runner on the window and backs its
 * recent-file list with the store's MRU section.
 */
#include "editor/desktop_wiring.h"

#include "editor/actions/action_editor.h"
#include "editor/actions/offered_names.h"
#include "editor/editor_window.h"
#include "editor/record_text.h"
#include "help/client/help_client.h"
#include "runtime/log_text.h"
#include "runtime/tcl_values.h"
#include "widgets/settings_store.h"

#include <QCoreApplication>

namespace dovrel::editor {

namespace {

constexpr const char* kRecentSection = "recentFiles";

// A row that is no well-formed action record (an empty line, say) offers nothing.
rules::ActionRecord action_record(const Record& record) {
    // A record that does not parse still keeps its first word as the type; an empty record gives a
    // default ActionRecord.
    auto parsed = rules::ActionRecord::from_list(record_text(record));
    if (parsed) return *parsed;
    rules::ActionRecord unknown;
    if (!record.empty()) unknown.type = record.front();
    return unknown;
}

} // namespace

ActionEditRequest make_edit_request(const ActionDialogRequest& request) {
    std::vector<rules::ActionRecord> rows;
    rows.reserve(request.rows.size());
    for (const Record& row : request.rows) rows.push_back(action_record(row));
    ActionEditRequest edit;
    // An existing record is edited as it is; without one, the dialog starts from a fresh record of
    // request.type_code.
    if (request.record) {
        edit.record = action_record(*request.record);
    } else {
        edit.record.type = request.type_code;
    }
    edit.variables = collect_vars(rows, request.offer_up_to, request.offer_inclusive);
    edit.marks = collect_marks(rows);
    edit.connection = request.connection;
    return edit;
}

ActionDialogRunner action_dialog_runner(std::function<void(const std::string& topic)> help) {
    return [help = std::move(help)](const ActionDialogRequest& request) -> std::optional<ActionDialogAnswer> {
        ActionDialogHooks hooks;
        hooks.help = [help](const QString& topic) { help(topic.toStdString()); };
        auto result = edit_action(request.parent, make_edit_request(request), hooks);
        if (!result) return std::nullopt;
        // The dialog's record goes back through its list form, and an answer that does not parse
        // is treated like a cancelled dialog.
        auto record = parse_record(result->record.to_list());
        if (!record) return std::nullopt;
        return ActionDialogAnswer{std::move(*record), result->connection};
    };
}

void open_help(const std::string& topic) {
    // A viewer that cannot be started says why on standard error; the editor carries on.
    auto opened = help::open_help_topic(topic, QCoreApplication::applicationFilePath().toStdString());
    if (!opened) print_error_output("Cannot show help topic " + topic + ": " + opened.error());
}

void wire_desktop_parts(EditorWindow& window, sys::Application& store) {
    window.set_action_dialog(action_dialog_runner(&open_help));
    window.files().recent_files().set_store(RecentFiles::Store{
        [&store] {
            std::vector<std::string> out;
            for (const QString& path : store.get_mru(kRecentSection, RecentFiles::kRingSize)) out.push_back(path.toStdString());
            return out;
        },
        [&store](const std::string& path) {
            auto pushed = store.push_mru(kRecentSection, QString::fromStdString(path), RecentFiles::kRingSize);
            if (!pushed) print_error_output("Cannot keep the recent-file list: " + pushed.error());
        }});
}

} // namespace dovrel::editor
