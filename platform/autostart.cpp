/*
 * Keeps per-user autostart entries as XDG desktop files in one folder, one file per entry name,
 * and turns an argument vector into an Exec value and back. write quotes the command with
 * desktop_exec_value and saves the file durably. read finds the Exec key in the [Desktop Entry]
 * group and splits it with parse_desktop_exec_value. Every public method maps the name through
 * file_of, which refuses names that aren't plain and lower-cases the rest, so names that differ
 * only in case share one file. names scans the folder and keeps only files whose X-Dovrel-Name
 * maps back to that same file.
 */
#include "platform/autostart.h"

#include "platform/base_dirs.h"
#include "platform/file_util.h"
#include "platform/name_rules.h"
#include "runtime/durable_file.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dovrel::platform {

namespace {

// Read limit for every desktop file; any failed read makes read report no entry and makes names
// skip the file.
constexpr size_t kMaxDesktopFile = 64 * 1024;
constexpr std::string_view kNameKey = "X-Dovrel-Name=";
constexpr std::string_view kExecKey = "Exec=";

// The value of key in a desktop file's [Desktop Entry] group ("" when absent).
std::string entry_value(std::string_view text, std::string_view key) {
    bool in_entry = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // Moving past the newline makes pos exceed the size after the last line, so the loop ends
        // whether or not the text ends in a newline.
        pos = end + 1;
        // Every group header switches the lookup on or off, so a key in a later group never
        // counts; the first match inside [Desktop Entry] wins and its value is kept verbatim, with
        // no trimming.
        if (!line.empty() && line.front() == '[') in_entry = line == "[Desktop Entry]";
        if (in_entry && line.substr(0, key.size()) == key) return std::string(line.substr(key.size()));
    }
    return {};
}

} // namespace

Result<std::string> desktop_exec_value(const std::vector<std::string>& command_line) {
    // An empty vector or an empty program word is refused, since the Exec value must name
    // something to start.
    if (command_line.empty() || command_line.front().empty()) return make_error("empty command line");
    std::string exec;
    for (const auto& word : command_line) {
        std::string quoted = "\"";
        // Each word is checked before escaping; a control character such as a newline would not
        // fit the one-line key.
        if (has_control_characters(word)) return make_error("a command line word holds control characters");
        // Worked example: the word a$b is written as "a\\$b", and a%b as "a%%b".
        for (const char c : word) {
            // Inside quotes, these four take a backslash; the general string escape then doubles
            // every backslash once more.
            if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
            // A backslash becomes four: two for the quoting rule, each doubled again by the string
            // escape, so a\b is written "a\\\\b".
            if (c == '\\') quoted += "\\\\\\";
            // % becomes %%, so the session does not read it as a field code such as %f.
            if (c == '%') quoted += '%';
            quoted += c;
        }
        exec += (exec.empty() ? "" : " ") + quoted + "\"";
    }
    return exec;
}

Result<std::vector<std::string>> parse_desktop_exec_value(std::string_view exec) {
    // Undo the general string escapes first.
    std::string text;
    // First pass: each backslash pair collapses to its second character, with \s, \n, \t and \r
    // turned into space, newline, tab and return; a lone backslash at the very end stays as it is.
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            const char next = exec[++i];
            text += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            text += exec[i];
        }
    }
    std::vector<std::string> words;
    size_t i = 0;
    // Second pass: words are split on spaces, and runs of spaces give no empty words.
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) return make_error("unclosed quote in Exec");
                if (text[i] == '"') break;
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                word += text[i];
            }
            ++i;
        } else {
            while (i < text.size() && text[i] != ' ') word += text[i++];
        }
        std::string unpercented;
        for (size_t k = 0; k < word.size(); ++k) {
            unpercented += word[k];
            // %% collapses to one %, and a single % is kept, so a field code such as %u passes
            // through literally.
            if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') ++k;
        }
        words.push_back(std::move(unpercented));
    }
    // Only spaces, or nothing at all, give no words; read also ends here when the entry has no
    // Exec key.
    if (words.empty()) return make_error("empty Exec");
    return words;
}

// An empty dir argument selects the autostart folder under the user's config home.
Autostart::Autostart(std::string dir) : m_dir(dir.empty() ? user_config_home() + "/autostart" : std::move(dir)) {}

Result<std::string> Autostart::file_of(std::string_view name) const {
    if (!is_plain_name(name)) return make_error("bad autostart entry name \"" + std::string(name) + "\"");
    // The file name is the lower-cased name, so "Foo" and "foo" map to the same file.
    return m_dir + "/" + ascii_lower(name) + ".desktop";
}

bool Autostart::exists(std::string_view name) const {
    auto file = file_of(name);
    // A name that fails the check counts as absent rather than as an error.
    return file.ok() && ::access(file->c_str(), F_OK) == 0;
}

Result<std::vector<std::string>> Autostart::read(std::string_view name) const {
    auto file = file_of(name);
    if (!file.ok()) return make_error(file.error());
    auto text = read_file_limited(*file, kMaxDesktopFile);
    // Every read failure is reported as a missing entry, and the underlying cause is dropped.
    if (!text.ok()) return make_error("no autostart entry \"" + std::string(name) + "\"");
    return parse_desktop_exec_value(entry_value(*text, kExecKey));
}

Status Autostart::write(std::string_view name, const std::vector<std::string>& command_line) const {
    auto file = file_of(name);
    if (!file.ok()) return make_error(file.error());
    auto exec = desktop_exec_value(command_line);
    if (!exec.ok()) return make_error(exec.error());
    // The folder is created with mode 0700 before the file is saved.
    Status dir = make_directories(m_dir, 0700);
    if (!dir.ok()) return dir;
    // The name is stored as given in X-Dovrel-Name, so names can report it in its original case.
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Dovrel service " + std::string(name) + "\n"
                             "Exec=" + *exec + "\n"
                             "Terminal=false\n"
                             "NoDisplay=true\n" +
                             std::string(kNameKey) + std::string(name) + "\n";
    // The entry lives among the user's own files: a user who changed its mode or linked it keeps that.
    return durable::save_file(*file, text, 0644);
}

Status Autostart::remove(std::string_view name) const {
    auto file = file_of(name);
    if (!file.ok()) return make_error(file.error());
    // ENOENT is tolerated, so removing a missing entry succeeds.
    if (::unlink(file->c_str()) != 0 && errno != ENOENT) {
        return make_error("cannot remove autostart entry \"" + std::string(name) + "\": " + errno_text(errno));
    }
    return ok_status();
}

std::vector<std::string> Autostart::names(std::string_view pattern) const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(m_dir.c_str());
    // A missing or unreadable folder gives an empty list.
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        // At least one character must come before ".desktop", so the shortest accepted file is
        // something like a.desktop (9 characters).
        if (file.size() < 9 || file.substr(file.size() - 8) != ".desktop") continue;
        auto text = read_file_limited(m_dir + "/" + file, kMaxDesktopFile);
        if (!text.ok()) continue;
        const std::string name = entry_value(*text, kNameKey);
        // Only files whose recorded name lower-cases to their own file name count, so copies and
        // hand-made entries are left out; the pattern is matched against the name as written.
        if (!name.empty() && ascii_lower(name) + ".desktop" == file && tcl::glob_match(pattern, name)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // readdir returns entries in no set order, so the result is sorted.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace dovrel::platform
