#pragma once
// The action types as the editor shows them: code, display name, small icon and help topic, in
// registration order (menus, toolbar and the table's Type column follow it).

#include <QIcon>
#include <QString>

#include <string_view>
#include <vector>

namespace dovrel::editor {

struct ActionTypeEntry {
    std::string_view code;
    std::string_view display_name;
    std::string_view icon_name;  // name of the small icon in the icon collection
    std::string_view help_topic; // the topic the dialog's Help button and F1 open
};

const std::vector<ActionTypeEntry>& action_type_entries();
const ActionTypeEntry* find_action_type_entry(std::string_view code);

// The type's small icon (16 x 16); a null icon for an unknown code.
QIcon action_icon(std::string_view code);
QString display_name(std::string_view code);

} // namespace dovrel::editor
