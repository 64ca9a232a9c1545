/*
 * Runs one SQL statement from an action against the engine's database and stores its result in
 * variables. bind_query replaces each variable reference with a "?" placeholder and a typed
 * parameter, so no value goes into the SQL text. process_sql runs the bound statement through the
 * session's execute. store_sql_result then writes the rows or the affected count, as the result
 * format text selects.
 */
#include "rules/actions/sql_action.h"

#include "rules/database_session.h"
#include "rules/rule_engine.h"
#include "rules/variable_substitution.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

namespace dovrel::rules {

namespace {

constexpr size_t kShortTextLimit = 255;

// A row as the database layer's list form gives it: the bare value for one column.
std::string row_text(const std::vector<std::string>& row, int column_count) {
    // One column with one value gives the bare value; otherwise the row is a Tcl list, so "a b"
    // stays one element.
    if (column_count == 1 && row.size() == 1) return row.front();
    return tcl::merge_list(row);
}

// The whole result: the list of rows, or the number of rows affected.
std::string whole_result(const SqlOutcome& outcome) {
    if (!outcome.has_result_set) return std::to_string(outcome.rows_affected);
    std::vector<std::string> rows;
    rows.reserve(outcome.rows.size());
    for (const auto& row : outcome.rows) rows.push_back(row_text(row, outcome.column_count));
    return tcl::merge_list(rows);
}

} // namespace

Result<BoundQuery> bind_query(const std::string& query, const RuleVariables& variables, bool buggy_wchar) {
    BoundQuery bound;
    size_t copied = 0;
    std::string undefined;
    for_each_reference(query, [&](const VariableReference& ref) {
        // After the first undefined name the other references are passed over, and the error names
        // only that one.
        if (!undefined.empty()) return;
        std::string_view name = ref.name;
        std::string type;
        // A "::type" suffix sets the parameter type, split at the last "::"; for example,
        // "id::INTEGER" binds variable id as INTEGER.
        size_t sep = name.rfind("::");
        if (sep != std::string_view::npos) {
            type = std::string(name.substr(sep + 2));
            name = name.substr(0, sep);
        }
        const std::string* value = variables.find(name);
        if (!value) {
            undefined = std::string(name);
            return;
        }
        if (type.empty()) {
            // Without a suffix, the type follows the length in UTF-16 units: up to 255 gives the
            // short type and anything longer the long one. buggy_wchar picks the narrow types over
            // the wide ones.
            bool long_text = utf16_length(*value) > kShortTextLimit;
            if (buggy_wchar) type = long_text ? "LONGVARCHAR" : "VARCHAR";
            else type = long_text ? "WLONGVARCHAR" : "WVARCHAR";
        }
        bound.sql.append(query, copied, ref.begin - copied);
        bound.sql += '?';
        copied = ref.end;
        bound.params.push_back(SqlParameter{std::move(type), *value});
    });
    if (!undefined.empty()) return make_error("Undefined variable: [%" + undefined + "%]", ErrorCode::undefined_variable);
    bound.sql.append(query, copied);
    return bound;
}

void store_sql_result(const SqlOutcome& outcome, const std::string& format, const std::string& store_result,
                      RuleVariables& variables) {
    // The format is matched by text. A "One-column" prefix, or text containing "updated", stores
    // the whole result; text containing "selected" stores the first row; anything else stores
    // nothing.
    if (format.rfind("One-column", 0) == 0) {
        variables.set(store_result, whole_result(outcome));
    } else if (format.find("selected") != std::string::npos) {
        // A statement without a result set answers with its row count, which reads as one row.
        std::vector<std::string> first;
        if (outcome.has_result_set) {
            // An empty result set leaves every named variable unchanged.
            if (outcome.rows.empty()) return;
            first = outcome.rows.front();
        } else {
            first = {std::to_string(outcome.rows_affected)};
        }
        auto names = tcl::split_list(store_result);
        if (!names || names->empty()) return;
        if (names->size() == 1) {
            variables.set(names->front(), outcome.has_result_set ? row_text(first, outcome.column_count) : first[0]);
            return;
        }
        // Several names take the row's columns in order, and names without a column are set to
        // empty; for example, names "a b c" with row {1 2} give a=1, b=2, c="".
        for (size_t i = 0; i < names->size(); ++i) variables.set((*names)[i], i < first.size() ? first[i] : "");
    } else if (format.find("updated") != std::string::npos) {
        variables.set(store_result, whole_result(outcome));
    }
}

ActionResult process_sql(ActionCall& call) {
    DatabaseSession* db = call.engine.database();
    const std::string query = list_to_lines(call.action.param("edit:query"));
    // Binding comes before the connection check, so an undefined name skips the action even
    // without a database.
    auto bound = bind_query(query, call.variables, db != nullptr && db->buggy_wchar());
    if (!bound) {
        // A reference to an unknown variable skips the action; the log tells the rule writer which name.
        call.engine.log("ACTION-ERROR", bound.error());
        return ActionOutcome::Skipped;
    }
    if (db == nullptr) return make_error("No database connection");
    auto outcome = db->execute(bound->sql, bound->params);
    if (!outcome) return make_error(outcome.error());
    store_sql_result(*outcome, call.action.param("edit:result_fmt"), call.action.param("edit:store_result"),
                     call.variables);
    return ActionOutcome::Done;
}

} // namespace dovrel::rules
