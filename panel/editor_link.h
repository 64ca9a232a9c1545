#pragma once
// What the service panel needs from the rule editor that hosts it. The editor implements this and
// tells the panel when its file or its saved state changes (ServicePanel::editor_file_changed).

#include <QString>

class QWidget;

namespace dovrel::panel {

// Editor commands whose state the panel sets.
enum class EditorAction { test_message, test_message_out, view_log, load_that_file };

class EditorLink {
public:
    virtual ~EditorLink() = default;

    // The rule file being edited: its absolute normalized path, "" while it is "Untitled".
    virtual QString file_name() const = 0;
    // The table has changes that are not saved.
    virtual bool unsaved() const = 0;
    // Saves the rules, asking for a name when "Untitled"; true when they are saved.
    virtual bool save() = 0;
    // Opens a rule file in the editor (the status line's link to the file a service uses).
    virtual void open_file(const QString& path) = 0;
    // Enables or disables an editor command.
    virtual void set_action_enabled(EditorAction action, bool enabled) = 0;
    // The main window: parent of the panel's dialogs; its title is the title of the prompts and boxes.
    virtual QWidget* main_window() const = 0;
};

} // namespace dovrel::panel
