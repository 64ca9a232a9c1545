#pragma once
// The editor's file commands: New, Open, Save, Save As, the question that guards unsaved changes and
// the default rule file. They read and write rule files through the rule file code of rules/ and
// fill or save the rule table. The service panel reads the edited file and its saved state here.

#include "editor/recent_files.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace dovrel::editor {

class EditorPrompts;
class RuleTable;

inline constexpr const char* kUntitled = "Untitled";
inline constexpr const char* kDefaultRuleFileName = "DefaultRules.dvr";

// "<name without folder> <*> - Dovrel": the main window's title and the title of its message boxes.
std::string window_title(const std::string& file_name, bool unsaved);
// Qt reads "[*]" in a window title as its modified marker; doubled, it shows as itself.
QString escaped_title(const std::string& title);

class FileCommands : public QObject {
    Q_OBJECT
public:
    FileCommands(RuleTable& table, EditorPrompts& prompts, RecentFiles& recent, QObject* parent = nullptr);

    // q_save: true to go on, false to stop.
    bool ask_to_save();
    void new_file();
    // Without a file, asks for one. True when the file was opened.
    bool open_file(std::optional<std::string> file = std::nullopt);
    // Save (save_as = false) or Save As; true when the file was written.
    bool save(bool save_as = false);
    // The start-up choice: the default rule file in the application-data folder (default_rule_folder),
    // when that exists.
    void set_default_file(const std::string& data_folder);

    // The edited file: a path, or "Untitled".
    const std::string& file_name() const { return m_file_name; }
    bool unsaved() const;
    std::string title() const { return window_title(m_file_name, unsaved()); }
    const std::string& last_dirname() const { return m_last_dirname; }
    void set_last_dirname(std::string folder) { m_last_dirname = std::move(folder); }
    RecentFiles& recent_files() { return m_recent; }

    // Run after every successful save made by the user: applies the saved rules to the service
    // when that is switched on (the service panel sets it).
    void set_after_save(std::function<void()> hook) { m_after_save = std::move(hook); }

Q_SIGNALS:
    // The file name or the saved state changed: the title and the panel's status line follow.
    void state_changed();
    // The user picked a file in the open dialog: that choice wins over a file handed over meanwhile.
    void file_chosen_to_open();

private:
    bool write_file(const std::string& target, bool apply);
    void set_file_name(std::string name);

    RuleTable& m_table;
    EditorPrompts& m_prompts;
    RecentFiles& m_recent;
    std::string m_file_name = kUntitled;
    std::string m_last_dirname;
    std::function<void()> m_after_save;
};

// The absolute, cleaned form of a path.
std::string normalised_path(const std::string& path);

// The folder of the default rule file, $XDG_DATA_HOME/Brannick, made owner-only when missing.
std::string default_rule_folder();

} // namespace dovrel::editor
