/*
 * Reads and deciphers a rule file. Its first line becomes the database connection string, and each
 * later non-empty line becomes an action record. has_sql is set when any record has type "sql".
 */
#include "rules/rule_loading.h"

#include "rules/rule_file.h"

namespace dovrel::rules {

Result<LoadedRules> load_rules(const std::string& path, std::string_view key) {
    auto text = read_rule_file_text(path, kWrongFormatOrVersion, key);
    if (!text) return make_error(text.error());
    LoadedRules rules;
    if (!text->lines.empty()) rules.connection = text->lines.front();
    for (size_t i = 1; i < text->lines.size(); ++i) {
        const std::string& line = text->lines[i];
        if (line.empty()) continue;
        auto record = ActionRecord::from_list(line);
        // Line numbers count the magic line as 1 and the connection string as 2.
        if (!record) return make_error("rule file line " + std::to_string(i + 2) + ": " + record.error());
        if (record->type == "sql") rules.has_sql = true;
        rules.actions.push_back(std::move(*record));
    }
    return rules;
}

} // namespace dovrel::rules
