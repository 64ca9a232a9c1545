#pragma once
// Connects the editor to its neighbours: the action dialogs (editor/actions), the help viewer's
// client and the settings store that keeps the recent-file list.

#include "editor/action_dialog_seam.h"

#include <functional>
#include <string>

namespace sys {
class Application;
}

namespace dovrel::editor {

struct ActionEditRequest;
class EditorWindow;

// The action dialog's request for a table request: the record (or a new one of the type), the
// variables offered by the rows before (or up to) the active row, every mark, the connection string.
ActionEditRequest make_edit_request(const ActionDialogRequest& request);

// The runner the table calls: the action dialog of the record's type.
ActionDialogRunner action_dialog_runner(std::function<void(const std::string& topic)> help);

// F1 and the dialogs' Help: the running help viewer, else a new one started from this executable.
void open_help(const std::string& topic);

// Sets the window's action dialog and keeps its recent files in store.
void wire_desktop_parts(EditorWindow& window, sys::Application& store);

} // namespace dovrel::editor
