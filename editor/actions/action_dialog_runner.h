#pragma once
// The rule table's action dialog runner (editor/action_dialog_seam.h) over edit_action:
//
//   ActionDialogHooks hooks;
//   hooks.help = [](const QString& topic) { show_help(topic.toStdString()); };
//   window.set_action_dialog(make_action_dialog_runner(hooks));

#include "editor/action_dialog_seam.h"
#include "editor/actions/action_editor.h"

namespace dovrel::editor {

// A request whose record is no well-formed action record of a known type gives nothing.
ActionDialogRunner make_action_dialog_runner(ActionDialogHooks hooks = {});

} // namespace dovrel::editor
