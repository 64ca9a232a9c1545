#pragma once
// The editor's own small icons, drawn at run time: one per action type and one per toolbar command.

#include <QIcon>

#include <string_view>

namespace dovrel::editor {

// The small icon of an action type code; a null icon for an unknown code.
QIcon action_type_icon(std::string_view code);
// A toolbar icon by name: filenew16, fileopen16, filesave16, editcut16, editcopy16, editpaste16,
// editclear16, actundo16, actredo16, editmoveup16, editmovedown16, actrun16, apptools16, testsend16.
QIcon tool_icon(std::string_view name);
// The picture of the About box.
QPixmap splash_picture();

} // namespace dovrel::editor
