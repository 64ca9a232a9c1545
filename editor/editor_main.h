#pragma once
// The rule editor's run mode: "dovrel" without a mode switch. No argument: the default rule file;
// one argument: that rule file (handed to an editor that already runs); more: "Untitled".
// The program's start (app/) makes the application object on a display it has checked.

#include <string>
#include <vector>

namespace dovrel::editor {

// Before any window: true when the one argument, a rule file, went to an editor that already runs.
bool handed_to_running_editor(const std::vector<std::string>& args);

// Runs the editor under the application object that the start made.
int editor_main(std::vector<std::string> args);

} // namespace dovrel::editor
