#pragma once
// The editor as the service panel sees it: the edited file, its saved state, saving, opening a file,
// the states of the panel's commands and the main window.

#include "panel/editor_link.h"

namespace dovrel::editor {

class EditorWindow;

class PanelLink : public panel::EditorLink {
public:
    explicit PanelLink(EditorWindow& window) : m_window(window) {}

    QString file_name() const override;
    bool unsaved() const override;
    bool save() override;
    void open_file(const QString& path) override;
    void set_action_enabled(panel::EditorAction action, bool enabled) override;
    QWidget* main_window() const override;

private:
    EditorWindow& m_window;
};

} // namespace dovrel::editor
