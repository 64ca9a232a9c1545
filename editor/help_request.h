#pragma once
// F1 help: which topic a window asks for. The help viewer's client shows it (desktop_wiring.h).

#include <string>

class QWidget;

namespace dovrel::editor {

// The topic of the focused widget: its own or an ancestor's "helpSection" property, else the one of
// its window (the action dialogs and the test dialog), else "contents".
std::string help_topic_for(const QWidget* focused);
// The topic of a window by its object name ("aew_sql" -> "actionsql"); "contents" for any other.
std::string help_topic_of_window(const std::string& object_name);

} // namespace dovrel::editor
