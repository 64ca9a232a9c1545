#pragma once
// The rule editor's run mode: "dovrel" without a mode switch. No argument: the default rule file;
// one argument: that rule file (handed to an editor that already runs); more: "Untitled".

#include <string>
#include <vector>

namespace dovrel::editor {

int editor_main(int argc, char** argv, std::vector<std::string> args);

} // namespace dovrel::editor
