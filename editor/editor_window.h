#pragma once
// The rule editor's main window: menu bar, toolbar, the rule table, a place for the service panel,
// the status line, the window-wide keys, the title and exit with the save question.

#include "editor/action_dialog_seam.h"
#include "editor/editor_prompts.h"
#include "editor/file_commands.h"
#include "editor/recent_files.h"
#include "editor/rule_table.h"
#include "widgets/menu_entry.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QFontMetrics;
class QVBoxLayout;

namespace gu {
class CommandAction;
class Toolbar;
} // namespace gu

namespace dovrel::editor {

class HandOverGate;
class RuleTableView;

// The service panel's part of the menus and toolbar. The run, stop and settings commands call the
// panel's functions once it has set them; the test, log and load command objects are disabled
// until the panel takes them over.
struct ServiceCommands {
    std::function<void()> run_service;
    std::function<void()> stop_service;
    std::function<void()> port_settings;
    gu::CommandAction* test_message = nullptr;      // action.TestMessage
    gu::CommandAction* test_message_out = nullptr;  // action.TestMessageOut
    gu::CommandAction* view_log = nullptr;          // action.ViewLog
    gu::CommandAction* load_that_file = nullptr;    // action.LoadThatFile
};

class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit EditorWindow(std::unique_ptr<EditorPrompts> prompts = nullptr, QWidget* parent = nullptr);
    ~EditorWindow() override;

    RuleTable& table() { return m_table; }
    RuleTableView* table_view() const { return m_view; }
    FileCommands& files() { return *m_files; }
    EditorPrompts& prompts() { return *m_prompts; }
    ServiceCommands& service() { return m_service; }
    gu::CommandAction* save_command() const { return m_save_command; }
    gu::Toolbar* toolbar() const { return m_toolbar; }

    // The service panel below the rule table (the window takes ownership).
    void set_service_panel(QWidget* panel);
    void set_action_dialog(ActionDialogRunner runner) { m_table.set_action_dialog(std::move(runner)); }
    // How F1 reaches the help viewer (tests replace it).
    void set_help_viewer(std::function<void(const std::string& topic)> show) { m_show_help = std::move(show); }

    void help();
    // The help of that widget's topic (F1 where the window-wide key does not reach).
    void help(const QWidget* focused);
    void about();
    // Asks to save; true when the editor ended.
    bool exit_editor();
    // Over IPC: restore, open the file, raise and take the focus; held while a modal window is
    // open, so that no dialog's answer lands in a table that was replaced underneath it.
    void open_from_outside(const std::string& file);
    HandOverGate& hand_over() { return *m_hand_over; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_menus();
    void build_toolbar();
    void build_keys();
    QList<gu::MenuEntry> recent_file_entries(const QFontMetrics& menu_font) const;
    QList<gu::MenuEntry> new_action_entries();
    void show_context_menu(const QPoint& global_position);
    void renew_title();
    void call_service(const std::function<void()>& command);
    void open_handed_over(const std::string& file);

    RuleTable m_table;
    std::unique_ptr<EditorPrompts> m_prompts;
    RecentFiles m_recent;
    std::unique_ptr<FileCommands> m_files;
    RuleTableView* m_view = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_panel = nullptr;
    gu::Toolbar* m_toolbar = nullptr;
    gu::CommandAction* m_save_command = nullptr;  // action.File.save: the toolbar's Save, enabled while unsaved
    ServiceCommands m_service;
    std::function<void(const std::string&)> m_show_help;
    HandOverGate* m_hand_over = nullptr;
    bool m_ended = false;
};

} // namespace dovrel::editor
