#pragma once
// One ODBC statement handle: prepared (SQLPrepare/SQLExecute) or direct (SQLExecDirect), its
// parameter types, binding with the candidate-type fallbacks, execution, and values read in
// pieces through one 1024-byte buffer. Owned by its Connection; thread-affine like it.

#include "odbc/diagnostics.h"
#include "odbc/param_binding.h"
#include "odbc/query_result.h"
#include "odbc/statement_watchdog.h"
#include "runtime/result.h"

#include <sql.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::odbc {

class Statement {
public:
    // Allocates and (unless direct) prepares; a failure reads "Error in constructor: <reason>".
    // The watchdog (the connection's, or none) limits every call into the driver.
    static Result<std::unique_ptr<Statement>> create(SQLHDBC connection, std::string sql,
                                                     std::vector<std::string> types, bool direct,
                                                     StatementWatchdog* watchdog = nullptr);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Replaces the SQL text (prepares it anew unless direct) and forgets the parameter descriptions.
    // A text that is exactly a catalog function name ("tables", "columns", ...) makes a catalog query
    // whose values are its arguments (catalog.h).
    Status set_sql(std::string sql);
    void set_types(std::vector<std::string> types) { m_types = std::move(types); }
    const std::string& sql() const { return m_sql; }
    bool direct() const { return m_direct; }
    int parameter_count() const { return m_parameter_count; }
    int column_count() const { return m_column_count; }

    // Executes and returns every row, or the row count when there is no result set.
    // A failure while reading rows is an error with the driver's diagnostics.
    Result<QueryResult> run(const std::vector<ParamValue>& values = {});
    // Executes only; rows are then read with fetch().
    Status execute(const std::vector<ParamValue>& values = {});
    // The next row of the current result, or nothing at its end.
    Result<std::optional<Row>> fetch();
    // Executes and calls on_row for each row as it is fetched; an error of on_row ends the call with it.
    Status each_row(const std::vector<ParamValue>& values, const std::function<Status(const Row&)>& on_row);
    // Column names of the current result as the driver describes them.
    Result<std::vector<std::string>> column_names();
    Result<std::int64_t> row_count();
    // True when another result set follows (its rows are then read with fetch()).
    Result<bool> more_results();
    // Closes the cursor; errors (no cursor open) do not matter.
    void close_cursor();

    // Warnings and errors of the last operation; the list is emptied by the call.
    std::vector<DiagRecord> take_messages();

private:
    struct Column {
        std::string name;
        SQLSMALLINT sql_type = 0;
    };

    Statement(SQLHSTMT handle, bool direct) : m_handle(handle), m_direct(direct) {}
    Status bind(const std::vector<ParamValue>& values);
    DescribedParam describe_param(int position);
    Result<const Column*> describe_column(int column);
    Result<Value> read_value(int column);
    Result<Row> read_row();
    // One SQLFetch; nothing at the end of the result. Warnings replace or extend the records.
    Result<std::optional<Row>> fetch_row(bool append_warnings);
    Status fail(std::string_view function, SQLRETURN rc);
    // A failure's text, led by the time limit's line once the watchdog has cut the connection.
    std::string failure(std::string text) const;
    StatementWatchdog::Watch watch() { return m_watchdog ? m_watchdog->watch() : StatementWatchdog::Watch(nullptr); }
    void release_buffers();

    SQLHSTMT m_handle = SQL_NULL_HSTMT;
    bool m_direct = false;
    bool m_catalog = false; // the SQL text names a catalog function
    std::string m_sql;
    std::vector<std::string> m_types;
    int m_parameter_count = 0;
    int m_column_count = 0;
    std::vector<std::optional<DescribedParam>> m_described;
    std::vector<std::optional<Column>> m_columns;
    std::vector<std::string> m_param_buffers;
    std::vector<SQLLEN> m_indicators;
    std::vector<char> m_data;
    std::vector<DiagRecord> m_messages;
    StatementWatchdog* m_watchdog = nullptr;
};

} // namespace dovrel::odbc
