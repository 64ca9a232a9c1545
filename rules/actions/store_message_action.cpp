/*
 * Appends one substituted record line to a file named by the action. The name's variable
 * references are substituted and screened for values holding a path separator, "..", NUL or a
 * leading slash. When the name holds "?", next_numbered_file turns it into the next numbered name,
 * starting from the name last produced for that pattern in the thread or else from the greatest
 * matching file on disk. append_record then converts the line with a Tcl encoding and writes it,
 * creating parent folders; the encoding comes from the port settings page or its default.
 */
#include "rules/actions/store_message_action.h"

#include "rules/ordered_entries.h"
#include "rules/rule_engine.h"
#include "rules/variable_substitution.h"
#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <tcl.h>

namespace dovrel::rules {

namespace {

// True for a value that could move the file elsewhere: a slash or backslash, a ".." run or an
// embedded NUL.
bool unsafe_path_value(std::string_view value) {
    return value.find('/') != std::string_view::npos || value.find('\\') != std::string_view::npos ||
           value.find("..") != std::string_view::npos || value.find('\0') != std::string_view::npos;
}

// The counter's digits in a name produced from the pattern: the characters at the pattern's "?"
// places, or, for a name that outgrew its field, everything between head and tail.
std::string counter_digits(const std::string& pattern, const std::string& name, const std::string& head,
                           const std::string& tail) {
    if (name.size() != pattern.size() && name.size() > head.size() + tail.size() &&
        name.starts_with(head) && name.ends_with(tail)) {
        return name.substr(head.size(), name.size() - head.size() - tail.size());
    }
    std::string digits;
    for (size_t i = 0; i < pattern.size() && i < name.size(); ++i) {
        if (pattern[i] == '?') digits.push_back(name[i]);
    }
    return digits;
}

unsigned long long counter_value(const std::string& digits) {
    // Empty text, more than 18 digits or any non-digit counts as 0, so numbering restarts at 1.
    if (digits.empty() || digits.size() > 18) return 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
    }
    return std::stoull(digits);
}

// The newest existing file whose name matches the pattern, in code-point order of the names.
std::string last_matching_file(const std::string& pattern) {
    QFileInfo info(QString::fromStdString(pattern));
    const std::string file_pattern = info.fileName().toStdString();
    std::string last;
    QDir dir = info.dir();
    if (!dir.exists()) return last;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        std::string name = entry.toStdString();
        // Byte-wise comparison keeps the greatest matching name; with zero-padded counters of
        // equal width that is the highest number.
        if (tcl::glob_match(file_pattern, name) && name > last) last = name;
    }
    if (last.empty()) return last;
    // Reattaches the pattern's directory part, so the result is a full path like the names kept in
    // memory.
    return pattern.substr(0, pattern.size() - file_pattern.size()) + last;
}

} // namespace

Result<std::string> substitute_file_name(const std::string& name, const RuleVariables& variables, const LogFn& log) {
    std::string refused;
    // Values are checked before substitution; only the first refused reference is kept, and
    // undefined ones are passed over so varsubst reports them.
    for_each_reference(name, [&](const VariableReference& ref) {
        const std::string* value = variables.find(ref.name);
        if (!value || !refused.empty()) return;
        // A value beginning with "/" at the very start of the name would make the name absolute.
        bool leading = ref.begin == 0 && !value->empty() && value->front() == '/';
        if (unsafe_path_value(*value) || leading) refused = std::string(ref.name);
    });
    // Substitution runs before the refusal is reported, so an undefined variable takes precedence
    // over a refused value.
    auto out = varsubst(name, false, variables, log);
    if (!out) return out;
    if (!refused.empty()) {
        return make_error("File name refused: the value of [%" + refused +
                          "%] holds a path separator, \"..\" or NUL");
    }
    return out;
}

std::string next_numbered_file(const std::string& pattern, NumberedFileMemory& memory) {
    const size_t first = pattern.find('?');
    const size_t last = pattern.rfind('?');
    std::string head = pattern.substr(0, first);
    std::string tail;
    size_t width = 0;
    std::string digits;
    auto known = memory.find(pattern);
    // A remembered name wins over scanning the directory, so the scan runs only the first time a
    // pattern is met in this memory.
    std::string previous = known != memory.end() ? known->second : last_matching_file(pattern);
    if (!previous.empty()) {
        for (size_t i = first; i < pattern.size(); ++i) {
            if (pattern[i] == '?') ++width;
            else tail.push_back(pattern[i]);
        }
        digits = counter_digits(pattern, previous, head, tail);
    } else {
        width = last - first + 1;
        tail = pattern.substr(last + 1);
    }
    std::string number = std::to_string(counter_value(digits) + 1);
    // Zero-pads to the field width; a number that outgrows it is kept whole, e.g. 99 + 1 in a
    // two-place field gives 100.
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    std::string next = head + number + tail;
    // The produced name is remembered before the file is written, so the next call continues from
    // it.
    memory[pattern] = next;
    return next;
}

Status append_record(const std::string& path, const std::string& record, const std::string& encoding) {
    std::string bytes = record + "\r\n";  // the system encoding of this platform is UTF-8
    // "ansi" keeps the UTF-8 bytes as they are; any other name goes through Tcl's encoding
    // conversion, which needs Tcl initialised first.
    if (encoding != "ansi") {
        tcl::ensure_process_init();
        Tcl_Encoding enc = Tcl_GetEncoding(nullptr, encoding.c_str());
        if (enc == nullptr) return make_error("unknown encoding \"" + encoding + "\"");
        Tcl_DString ds;
        Tcl_UtfToExternalDString(enc, bytes.data(), static_cast<int>(bytes.size()), &ds);
        bytes.assign(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
        Tcl_DStringFree(&ds);
        Tcl_FreeEncoding(enc);
    }
    QFileInfo info(QString::fromStdString(path));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath())) {
        return make_error("couldn't create directory \"" + info.absolutePath().toStdString() + "\"");
    }
    QFile file(info.absoluteFilePath());
    // Append mode creates a missing file and writes at its end.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return make_error("couldn't open \"" + path + "\": " + file.errorString().toStdString());
    }
    // A short write and a failed flush both count as a write error.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
        return make_error("error writing \"" + path + "\": " + file.errorString().toStdString());
    }
    file.close();
    return ok_status();
}

ActionResult process_store(ActionCall& call) {
    namespace general = settings::general;
    // The encoding starts at the setting's default and is replaced by a non-empty text-encoding
    // entry on the port's settings page.
    std::string encoding(general::kTextEncoding.default_value);
    if (const std::string* special = find_entry(call.engine.port_settings(), general::kPage)) {
        auto value = tcl::dict_get(*special, general::kTextEncoding.name);
        if (value && !value->empty()) encoding = *value;
    }
    const LogFn& log = call.engine.log_fn();
    auto record = varsubst(call.action.param("edit:logformat"), false, call.variables, log);
    // A record that can't be substituted only skips this action, with a status message.
    if (!record) {
        call.engine.show_status(record.error());
        return ActionOutcome::Skipped;
    }
    auto name = substitute_file_name(call.action.param("edit:filename"), call.variables, log);
    if (!name) {
        // An undefined variable in the name skips the action; any other failure, such as a refused
        // value, is an error of the action.
        if (name.error_code() == ErrorCode::undefined_variable) {
            call.engine.show_status(name.error());
            return ActionOutcome::Skipped;
        }
        return make_error(name.error());
    }
    std::string path = *name;
    if (path.find('?') != std::string::npos) {
        // storecash lives as long as the DB thread, across re-reads of the rules.
        thread_local NumberedFileMemory memory;
        // The pattern is made absolute and normalised so that different spellings of one pattern
        // share one memory key.
        std::string pattern = QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath()).toStdString();
        path = next_numbered_file(pattern, memory);
    }
    auto written = append_record(path, *record, encoding);
    if (!written) return make_error(written.error());
    return ActionOutcome::Done;
}

} // namespace dovrel::rules
