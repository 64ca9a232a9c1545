#pragma once
// Execute SQL query: every variable reference in the query becomes a bound parameter.

#include "rules/action_registry.h"
#include "rules/rule_database.h"
#include "rules/rule_variables.h"

#include <string>
#include <vector>

namespace dovrel::rules {

// A query with its references replaced by "?" and the parameters they bind, in order.
struct BoundQuery {
    std::string sql;
    std::vector<SqlParameter> params;
};

// The name of the first undefined variable is the error. A reference "[%name::TYPE%]" binds name
// with the SQL type TYPE; otherwise the type follows the value's length (over 255 characters the
// long type) and the connection's narrow-character workaround.
Result<BoundQuery> bind_query(const std::string& query, const RuleVariables& variables, bool buggy_wchar);

// Stores a statement's outcome as the result format asks ("One-column ...", "One selected record",
// "The number of updated rows"; anything else stores nothing).
void store_sql_result(const SqlOutcome& outcome, const std::string& format, const std::string& store_result,
                      RuleVariables& variables);

ActionResult process_sql(ActionCall& call);

} // namespace dovrel::rules
