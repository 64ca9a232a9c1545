#include "editor/file_commands.h"

#include "editor/editor_prompts.h"
#include "editor/record_text.h"
#include "editor/rule_table.h"
#include "editor/rule_table_model.h"
#include "platform/desktop_data_folder.h"
#include "rules/rule_file.h"
#include "runtime/log_text.h"
#include "runtime/save_copy.h"

#include <QDir>
#include <QFileInfo>

namespace dovrel::editor {

namespace {

std::string folder_of(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
}

// A file that cannot be read may be one that a save cut short: the line that names the copies of its
// earlier content, where there are any.
std::string kept_copies_line(const std::string& path) {
    const std::string note = durable::kept_copies_note(path);
    return note.empty() ? note : "\n" + note;
}

} // namespace

std::string window_title(const std::string& file_name, bool unsaved) {
    const std::string name = QFileInfo(QString::fromStdString(file_name)).fileName().toStdString();
    return name + " " + (unsaved ? "*" : "") + " - Dovrel";
}

QString escaped_title(const std::string& title) {
    return QString::fromStdString(title).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

std::string normalised_path(const std::string& path) {
    return QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath()).toStdString();
}

FileCommands::FileCommands(RuleTable& table, EditorPrompts& prompts, RecentFiles& recent, QObject* parent)
    : QObject(parent), m_table(table), m_prompts(prompts), m_recent(recent),
      m_last_dirname(QDir::currentPath().toStdString()) {
    connect(&m_table, &RuleTable::unsaved_changed, this, &FileCommands::state_changed);
}

bool FileCommands::unsaved() const { return m_table.unsaved(); }

void FileCommands::set_file_name(std::string name) {
    m_file_name = std::move(name);
    Q_EMIT state_changed();
}

bool FileCommands::ask_to_save() {
    if (!unsaved()) return true;
    switch (m_prompts.ask_yes_no_cancel(title(), "Save changes to " + m_file_name + "?")) {
    case EditorPrompts::Answer::yes: return save(false);
    case EditorPrompts::Answer::no: return true;
    case EditorPrompts::Answer::cancel: break;
    }
    return false;
}

void FileCommands::new_file() {
    if (!ask_to_save()) return;
    // The connection string stays, so the next SQL action offers it.
    m_table.load({});
    set_file_name(kUntitled);
    m_table.clean_history();
}

bool FileCommands::open_file(std::optional<std::string> file) {
    if (!ask_to_save()) return false;
    std::string path = file ? *file : m_prompts.choose_file_to_open(m_last_dirname);
    if (path.empty()) return false;
    if (!file) Q_EMIT file_chosen_to_open();

    // Read and parse everything before the table is touched, so a failure leaves the editor as it was.
    auto lines = rules::fio_read(path);
    if (!lines) {
        m_prompts.show_error(title(), "Cannot read " + path + ":\n" + lines.error() + kept_copies_line(path));
        return false;
    }
    std::vector<Record> records;
    records.reserve(lines->size() > 2 ? lines->size() - 2 : 0);
    for (size_t i = 2; i < lines->size(); ++i) {
        auto record = parse_record((*lines)[i]);
        if (!record) {
            m_prompts.show_error(title(), "Wrong file format: " + path + kept_copies_line(path));
            return false;
        }
        records.push_back(std::move(*record));
    }

    const bool any_rows = !records.empty();
    m_table.load(std::move(records));
    m_last_dirname = folder_of(path);
    m_table.clean_history();
    set_file_name(path);
    m_recent.add(normalised_path(path));
    m_table.set_connection(lines->size() > 1 ? (*lines)[1] : std::string());
    if (any_rows) m_table.select_positions({0}, 0);
    return true;
}

bool FileCommands::save(bool save_as) {
    std::string target = m_file_name;
    if (m_file_name == kUntitled || save_as) {
        target = m_prompts.choose_file_to_save(m_last_dirname);
        if (target.empty()) return false;
    }
    return write_file(normalised_path(target), true);
}

bool FileCommands::write_file(const std::string& target, bool apply) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(m_table.model()->row_count()));
    for (int i = 0; i < m_table.model()->row_count(); ++i) lines.push_back(record_text(m_table.model()->record(i)));
    // Saved durably (runtime/durable_file.h): a failed save keeps the old file, and the error says why.
    auto written = rules::fio_write(target, m_table.connection(), lines);
    if (!written) {
        print_error_output("Cannot write " + target + ": " + written.error());
        m_prompts.show_error(title(), "Cannot write " + target + ":\n" + written.error());
        return false;
    }
    // Listed among the recent files only once the file really exists.
    m_recent.add(target);
    m_last_dirname = folder_of(target);
    m_table.mark_saved();
    set_file_name(target);
    if (apply && m_after_save) m_after_save();
    return true;
}

void FileCommands::set_default_file(const std::string& data_folder) {
    if (data_folder.empty() || !QFileInfo(QString::fromStdString(data_folder)).isDir()) return;
    const std::string path = normalised_path(data_folder + "/" + kDefaultRuleFileName);
    if (!QFileInfo::exists(QString::fromStdString(path))) {
        // Creates the file with the empty table; an empty table is never applied to a running service.
        set_file_name(path);
        (void)write_file(path, false);
        return;
    }
    if (open_file(path)) m_recent.add(path);
}

std::string default_rule_folder() {
    // A new account has no such folder until something made it; the rule files kept in it are the
    // user's own.
    const std::string folder = platform::desktop_data_folder();
    if (auto made = platform::make_desktop_data_folder(); !made) {
        print_error_output("Cannot create " + folder + ": " + made.error());
    }
    return folder;
}

} // namespace dovrel::editor
