/*
 * Wraps one ODBC statement handle: create allocates and prepares it, execute binds values (or
 * calls a catalog function) and runs it, and run, each_row and fetch read the result through
 * SQLGetData. Prepared statements learn their parameter count once in set_sql and check it when
 * binding, while direct statements send their SQL text at every execution. Column and parameter
 * descriptions are cached per statement and cleared when the SQL or the result set changes. Driver
 * diagnostics collect in m_messages until take_messages, and failures carry the watchdog's
 * diagnostics first once it has fired. Calls that can block the server run under watch().
 */
#include "odbc/statement.h"

#include "odbc/catalog.h"
#include "odbc/sql_text.h"
#include "runtime/text.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

namespace dovrel::odbc {

namespace {
// Size of the reused buffer SQLGetData fills; longer values arrive in several pieces.
constexpr size_t k_piece_buffer = 1024;
// Starting size for column names; describe_column grows it when a name is longer.
constexpr SQLSMALLINT k_name_buffer = 256;
} // namespace

Result<std::unique_ptr<Statement>> Statement::create(SQLHDBC connection, std::string sql,
                                                     std::vector<std::string> types, bool direct,
                                                     StatementWatchdog* watchdog) {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle);
    if (!succeeded(rc)) {
        // No statement handle exists yet, so the failure text is read from the connection handle.
        return make_error("Error in constructor: " + failure_text(SQL_HANDLE_DBC, connection, "SQLAllocHandle", rc));
    }
    // Owned from here on, so an early return below frees the handle in the destructor.
    std::unique_ptr<Statement> statement(new Statement(handle, direct));
    statement->m_types = std::move(types);
    statement->m_watchdog = watchdog;
    // For a direct or catalog statement nothing is prepared, so this only stores the SQL.
    if (auto prepared = statement->set_sql(std::move(sql)); !prepared) {
        return make_error("Error in constructor: " + prepared.error());
    }
    return statement;
}

Statement::~Statement() {
    if (m_handle) SQLFreeHandle(SQL_HANDLE_STMT, m_handle);
}

Status Statement::fail(std::string_view function, SQLRETURN rc) {
    m_messages = read_diagnostics(SQL_HANDLE_STMT, m_handle);
    std::string text = diagnostics_text(m_messages);
    // When the driver left no diagnostic record, the function name and return code make the
    // message.
    if (text.empty()) text = std::string(function) + " failed (return code " + std::to_string(rc) + ")";
    return make_error(failure(std::move(text)));
}

std::string Statement::failure(std::string text) const {
    // Once the watchdog has fired, its diagnostics go before the driver's text.
    if (!m_watchdog || !m_watchdog->fired()) return text;
    return m_watchdog->diagnostics() + "\n" + text;
}

std::vector<DiagRecord> Statement::take_messages() { return std::exchange(m_messages, {}); }

void Statement::release_buffers() {
    m_param_buffers.clear();
    m_indicators.clear();
}

Status Statement::set_sql(std::string sql) {
    // New SQL makes cached descriptions and bound buffers stale.
    m_described.clear();
    release_buffers();
    m_parameter_count = 0;
    m_sql = std::move(sql);
    m_catalog = is_catalog_function(m_sql);
    // Direct SQL is sent only at execution and a catalog call is not prepared, so both keep a
    // parameter count of 0.
    if (m_direct || m_catalog) return ok_status();
    // Any result set still open on the handle is closed before preparing again.
    close_cursor();
    auto watched = watch();
    SQLRETURN rc = SQLPrepare(m_handle, sql_text(m_sql), SQL_NTS);
    if (!succeeded(rc)) return fail("SQLPrepare", rc);
    SQLSMALLINT count = 0;
    rc = SQLNumParams(m_handle, &count);
    if (!succeeded(rc)) return fail("SQLNumParams", rc);
    m_parameter_count = count;
    return ok_status();
}

void Statement::close_cursor() { SQLFreeStmt(m_handle, SQL_CLOSE); }

DescribedParam Statement::describe_param(int position) {
    if (m_direct) return {};
    // Positions are 1-based; the cache grows to hold the position, and an empty slot is described
    // at first use.
    if (m_described.size() < static_cast<size_t>(position)) m_described.resize(static_cast<size_t>(position));
    auto& cached = m_described[static_cast<size_t>(position - 1)];
    if (!cached) {
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        const SQLRETURN rc = SQLDescribeParam(m_handle, static_cast<SQLUSMALLINT>(position), &type, &size,
                                              &digits, &nullable);
        // A failed describe is cached as an empty description too, so the driver is asked once per
        // position until the SQL changes.
        cached = succeeded(rc) ? DescribedParam{type, size, digits} : DescribedParam{};
    }
    return *cached;
}

Status Statement::bind(const std::vector<ParamValue>& values) {
    release_buffers();
    SQLRETURN rc = SQLFreeStmt(m_handle, SQL_RESET_PARAMS);
    // Old bindings are dropped, so a shorter value list leaves none of them behind.
    if (!succeeded(rc)) return fail("SQLFreeStmt", rc);
    // Direct statements accept any number of values; a prepared statement with two markers given
    // three values fails here.
    if (!m_direct && values.size() != static_cast<size_t>(m_parameter_count)) {
        return make_error("Wrong number of parameters: " + std::to_string(m_parameter_count) + " needed, " +
                          std::to_string(values.size()) + " given.");
    }
    // Sized once: the driver keeps pointers into both until the statement executes.
    m_param_buffers.assign(values.size(), {});
    m_indicators.assign(values.size(), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        const int position = static_cast<int>(i) + 1;
        // A parameter without a declared type gets an empty spec (given false), so the driver is
        // asked to describe it instead.
        auto declared = parse_param_type(i < m_types.size() ? m_types[i] : std::string());
        if (!declared) return make_error(declared.error());
        const DescribedParam described = declared->given ? DescribedParam{} : describe_param(position);
        // Candidates are tried in order and the first that SQLBindParameter accepts wins; a NULL
        // value is offered as empty text when choosing them.
        const auto candidates = bind_candidates(*declared, described, values[i].value_or(std::string()));
        bool bound = false;
        for (const BindCandidate& candidate : candidates) {
            const CType c_type = c_type_of(candidate.sql_type);
            ParamBuffer buffer = make_param_buffer(c_type, values[i], candidate.precision);
            // The bytes go into a slot of a vector sized up front, so the pointer bound below
            // stays valid until the next bind or release_buffers.
            m_param_buffers[i] = std::move(buffer.bytes);
            m_indicators[i] = static_cast<SQLLEN>(buffer.indicator);
            rc = SQLBindParameter(m_handle, static_cast<SQLUSMALLINT>(position), SQL_PARAM_INPUT,
                                  static_cast<SQLSMALLINT>(c_type), static_cast<SQLSMALLINT>(candidate.sql_type),
                                  static_cast<SQLULEN>(buffer.column_size), static_cast<SQLSMALLINT>(candidate.scale),
                                  m_param_buffers[i].data(), static_cast<SQLLEN>(m_param_buffers[i].size()),
                                  &m_indicators[i]);
            if (succeeded(rc)) {
                bound = true;
                break;
            }
        }
        if (!bound) {
            // Buffers and bindings are dropped together, so no binding is left pointing into freed
            // memory.
            release_buffers();
            SQLFreeStmt(m_handle, SQL_RESET_PARAMS);
            return make_error("Parameter " + std::to_string(position) + " couldn't be bound!");
        }
    }
    return ok_status();
}

Status Statement::execute(const std::vector<ParamValue>& values) {
    // The previous result is discarded and its column facts reset, since the new result set may
    // have another shape.
    close_cursor();
    m_columns.clear();
    m_column_count = 0;
    SQLRETURN rc = SQL_SUCCESS;
    if (m_catalog) {
        auto watched = watch();
        // A catalog function takes the values as its arguments instead of bound parameters.
        auto called = call_catalog(m_handle, m_sql, values);
        if (!called) return make_error(called.error());
        rc = *called;
    } else {
        // Binding may ask the server to describe the parameters.
        auto watched = watch();
        if (auto bound = bind(values); !bound) return bound;
        // Direct statements send the text each time; prepared ones run what set_sql prepared.
        rc = m_direct ? SQLExecDirect(m_handle, sql_text(m_sql), SQL_NTS) : SQLExecute(m_handle);
    }
    // Warnings replace earlier messages; SQL_NO_DATA, as for an UPDATE that touched no row, counts
    // as success.
    if (rc == SQL_SUCCESS_WITH_INFO) {
        m_messages = read_diagnostics(SQL_HANDLE_STMT, m_handle);
    } else if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) {
        // A catalog failure is named by its SQL text, which is the catalog call.
        return fail(m_catalog ? m_sql : m_direct ? "SQLExecDirect" : "SQLExecute", rc);
    }
    SQLSMALLINT columns = 0;
    // Zero columns means no result set, and run then reads the affected row count instead.
    rc = SQLNumResultCols(m_handle, &columns);
    if (!succeeded(rc)) return fail("SQLNumResultCols", rc);
    m_column_count = columns;
    return ok_status();
}

Result<const Statement::Column*> Statement::describe_column(int column) {
    if (m_columns.size() < static_cast<size_t>(column)) m_columns.resize(static_cast<size_t>(column));
    auto& cached = m_columns[static_cast<size_t>(column - 1)];
    if (!cached) {
        std::string name(static_cast<size_t>(k_name_buffer), '\0');
        for (;;) {
            SQLSMALLINT name_length = 0;
            SQLSMALLINT type = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            const SQLRETURN rc =
                SQLDescribeCol(m_handle, static_cast<SQLUSMALLINT>(column), reinterpret_cast<SQLCHAR*>(name.data()),
                               static_cast<SQLSMALLINT>(name.size()), &name_length, &type, &size, &digits, &nullable);
            if (!succeeded(rc)) return make_error(fail("SQLDescribeCol", rc).error());
            // name_length is the full length even when truncated; if it did not fit, the buffer
            // becomes length plus terminator and the call repeats, e.g. a 300-character name
            // retries with 301 bytes. At 16000 or more the truncated name is kept.
            if (name_length >= static_cast<SQLSMALLINT>(name.size()) && name_length < 16000) {
                name.assign(static_cast<size_t>(name_length) + 1, '\0');
                continue;
            }
            // The buffer may be larger than the name, so it is cut at the terminator.
            name.resize(strnlen(name.data(), name.size()));
            cached = Column{std::move(name), type};
            break;
        }
    }
    return &*cached;
}

Result<Value> Statement::read_value(int column) {
    auto described = describe_column(column);
    if (!described) return make_error(described.error());
    const CType c_type = c_type_of((*described)->sql_type);
    // Data room per piece: 1023 bytes for character, 1022 for wide, 1024 for binary, the rest
    // holding the terminator.
    const SQLLEN limit = static_cast<SQLLEN>(k_piece_buffer) - terminator_bytes(c_type);
    if (m_data.empty()) m_data.resize(k_piece_buffer);
    Value value;
    value.binary = c_type == CType::binary;
    std::string bytes;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(m_handle, static_cast<SQLUSMALLINT>(column), static_cast<SQLSMALLINT>(c_type),
                                        m_data.data(), static_cast<SQLLEN>(m_data.size()), &indicator);
        // SQL_NO_DATA after earlier pieces means the whole value has been read.
        if (rc == SQL_NO_DATA) break;
        if (!succeeded(rc)) return make_error("Couldn't SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            value.null = true;
            return value;
        }
        // The indicator gives the bytes still to come; a piece holds at most limit. A 3000-byte
        // character value reads 1023, 1023, then 954, when the indicator fits the limit.
        SQLLEN piece = indicator == SQL_NO_TOTAL ? limit : std::min(indicator, limit);
        if (indicator == SQL_NO_TOTAL && rc == SQL_SUCCESS) {
            // The last piece of a value whose length the driver never told: it ends at the terminator.
            if (c_type == CType::character) {
                piece = static_cast<SQLLEN>(strnlen(m_data.data(), static_cast<size_t>(limit)));
            } else if (c_type == CType::wide) {
                SQLLEN units = 0;
                const auto* data = reinterpret_cast<const char16_t*>(m_data.data());
                while (units < limit / 2 && data[units]) ++units;
                piece = units * 2;
            }
        }
        bytes.append(m_data.data(), static_cast<size_t>(std::max<SQLLEN>(piece, 0)));
        // Stop once the rest fitted into this piece or the driver returned SQL_SUCCESS; otherwise
        // another piece follows.
        if ((indicator >= 0 && indicator <= limit) || rc == SQL_SUCCESS) break;
    }
    if (c_type == CType::wide) {
        // The bytes are UTF-16 code units; an odd trailing byte is dropped before conversion to
        // UTF-8.
        std::u16string units(bytes.size() / 2, u'\0');
        std::memcpy(units.data(), bytes.data(), units.size() * 2);
        value.data = utf16_to_utf8(units);
    } else {
        value.data = std::move(bytes);
    }
    return value;
}

Result<Row> Statement::read_row() {
    Row row;
    row.reserve(static_cast<size_t>(m_column_count));
    // Columns are read in ascending order, which SQLGetData requires unless the driver allows any
    // order.
    for (int column = 1; column <= m_column_count; ++column) {
        auto value = read_value(column);
        if (!value) return make_error(value.error());
        row.push_back(std::move(*value));
    }
    return row;
}

Result<std::optional<Row>> Statement::fetch_row(bool append_warnings) {
    SQLRETURN rc = SQL_SUCCESS;
    {
        auto watched = watch();
        rc = SQLFetch(m_handle);
    }
    // An empty optional marks the end of the rows.
    if (rc == SQL_NO_DATA) return std::optional<Row>();
    if (!succeeded(rc)) return make_error(fail("SQLFetch", rc).error());
    if (rc == SQL_SUCCESS_WITH_INFO) {
        auto records = read_diagnostics(SQL_HANDLE_STMT, m_handle);
        // run keeps warnings of every row; fetch and each_row keep only the latest row's.
        if (append_warnings) {
            m_messages.insert(m_messages.end(), records.begin(), records.end());
        } else {
            m_messages = std::move(records);
        }
    }
    auto row = read_row();
    if (!row) return make_error(row.error());
    return std::optional<Row>(std::move(*row));
}

Result<std::optional<Row>> Statement::fetch() { return fetch_row(false); }

Result<QueryResult> Statement::run(const std::vector<ParamValue>& values) {
    if (auto executed = execute(values); !executed) return make_error(executed.error());
    QueryResult result;
    result.column_count = static_cast<size_t>(m_column_count);
    result.has_rows = m_column_count > 0;
    if (result.has_rows) {
        for (;;) {
            auto row = fetch_row(true);
            if (!row) {
                close_cursor();
                return make_error(row.error());
            }
            if (!*row) break;
            result.rows.push_back(std::move(**row));
        }
    } else {
        // Without a result set the affected row count is reported instead, e.g. for an UPDATE.
        auto count = row_count();
        if (!count) return make_error(count.error());
        result.row_count = *count;
    }
    // Leave no further result set pending on the handle; a later statement of a batch that failed
    // makes the whole run fail rather than pass unnoticed.
    for (;;) {
        auto more = more_results();
        if (!more) {
            close_cursor();
            return make_error(more.error());
        }
        if (!*more) break;
    }
    close_cursor();
    return result;
}

// Rows go to on_row one at a time; an error from on_row stops the reading and is returned, and the
// cursor is closed on every path.
Status Statement::each_row(const std::vector<ParamValue>& values, const std::function<Status(const Row&)>& on_row) {
    if (auto executed = execute(values); !executed) return executed;
    for (;;) {
        auto row = fetch_row(false);
        if (!row) {
            close_cursor();
            return make_error(row.error());
        }
        if (!*row) break;
        if (auto handled = on_row(**row); !handled) {
            close_cursor();
            return handled;
        }
    }
    close_cursor();
    return ok_status();
}

// Meaningful only after an execution; names come from the description cache.
Result<std::vector<std::string>> Statement::column_names() {
    std::vector<std::string> names;
    for (int column = 1; column <= m_column_count; ++column) {
        auto described = describe_column(column);
        if (!described) return make_error(described.error());
        names.push_back((*described)->name);
    }
    return names;
}

Result<std::int64_t> Statement::row_count() {
    SQLLEN count = 0;
    const SQLRETURN rc = SQLRowCount(m_handle, &count);
    if (!succeeded(rc)) return make_error(fail("SQLRowCount", rc).error());
    return static_cast<std::int64_t>(count);
}

// True means another result set is now current; warnings and error records are both appended to
// m_messages.
Result<bool> Statement::more_results() {
    SQLRETURN rc = SQL_SUCCESS;
    {
        auto watched = watch();
        rc = SQLMoreResults(m_handle);
    }
    if (rc == SQL_NO_DATA) return false;
    if (rc == SQL_SUCCESS_WITH_INFO) {
        auto records = read_diagnostics(SQL_HANDLE_STMT, m_handle);
        m_messages.insert(m_messages.end(), records.begin(), records.end());
    } else if (rc != SQL_SUCCESS) {
        auto records = read_diagnostics(SQL_HANDLE_STMT, m_handle);
        m_messages.insert(m_messages.end(), records.begin(), records.end());
        std::string text = diagnostics_text(records);
        if (text.empty()) text = "SQLMoreResults failed (return code " + std::to_string(rc) + ")";
        return make_error(failure(std::move(text)));
    }
    // Each result set is described anew.
    m_columns.clear();
    SQLSMALLINT columns = 0;
    // The new result set's column count replaces the old one, so read_row reads the new shape.
    rc = SQLNumResultCols(m_handle, &columns);
    if (!succeeded(rc)) return make_error(fail("SQLNumResultCols", rc).error());
    m_column_count = columns;
    return true;
}

} // namespace dovrel::odbc
