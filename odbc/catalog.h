#pragma once
// Catalog queries run when a statement's SQL text is exactly a catalog function name ("tables",
// "columns", "rowid", "primarykeys", "indexes", "procedures", "procedurecolumns", "typeinfo"):
// the values are the arguments, a first word then option pairs (-catalog, -schema, ...).

#include "odbc/query_result.h"
#include "runtime/result.h"

#include <sql.h>

#include <string_view>
#include <vector>

namespace dovrel::odbc {

bool is_catalog_function(std::string_view text);

// Calls the catalog function on the statement handle; the return code of the call, or an error
// for arguments that do not fit (a missing required word, an unknown scope or type name).
Result<SQLRETURN> call_catalog(SQLHSTMT handle, std::string_view function, const std::vector<ParamValue>& arguments);

} // namespace dovrel::odbc
