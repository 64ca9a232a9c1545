/*
 * Adapts the editor window to the service panel's interface. Each call forwards to the window's
 * file handling, its service commands or the window itself. The link holds only a reference, so
 * the window must outlive it.
 */
#include "editor/panel_link.h"

#include "editor/editor_window.h"
#include "widgets/command_action.h"

namespace dovrel::editor {

QString PanelLink::file_name() const {
    const std::string& name = m_window.files().file_name();
    // The untitled placeholder reads as no file name rather than as a path.
    if (name == kUntitled) return {};
    return QString::fromStdString(normalised_path(name));
}

bool PanelLink::unsaved() const { return m_window.files().unsaved(); }

bool PanelLink::save() { return m_window.files().save(); }

void PanelLink::open_file(const QString& path) {
    const std::string file = normalised_path(path.toStdString());
    // Only a file that actually opened joins the recent list, under the same normalised path used
    // to open it.
    if (m_window.files().open_file(file)) m_window.files().recent_files().add(file);
}

void PanelLink::set_action_enabled(panel::EditorAction action, bool enabled) {
    ServiceCommands& commands = m_window.service();
    gu::CommandAction* command = nullptr;
    switch (action) {
    case panel::EditorAction::test_message: command = commands.test_message; break;
    case panel::EditorAction::test_message_out: command = commands.test_message_out; break;
    case panel::EditorAction::view_log: command = commands.view_log; break;
    case panel::EditorAction::load_that_file: command = commands.load_that_file; break;
    }
    // A command pointer still null, from an unmatched action or an unset command, changes nothing.
    if (command) command->set_enabled(enabled);
}

QWidget* PanelLink::main_window() const { return &m_window; }

} // namespace dovrel::editor
