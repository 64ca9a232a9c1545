/*
 * Creates and runs one ODBC connection. connect allocates the handle on a given or thread-default
 * environment and wraps it in a Connection at once, so later failures free it. It sets attributes,
 * then connects by data-source name or by connection string. When a time limit is asked for, it
 * finds the connection's socket for the watchdog. run and each_row go through statement_for and
 * direct_statement: one reused statement when the cache size is 0, otherwise a cache keyed by SQL
 * and types that is trimmed after each use. Named statements live in a separate map.
 */
#include "odbc/connection.h"

#include "odbc/attributes.h"
#include "odbc/connection_info.h"
#include "odbc/connection_socket.h"
#include "odbc/data_source_entries.h"
#include "odbc/sql_text.h"
#include "runtime/tcl_values.h"

#include <sqlext.h>

#include <cstring>

namespace dovrel::odbc {

namespace {

constexpr const char* k_constructor = "Error in constructor: ";

// Example: "ready" gives "::ready"; "::ready" is returned as is.
std::string qualified(const std::string& name) { return name.rfind("::", 0) == 0 ? name : "::" + name; }

} // namespace

ConnectOptions ConnectOptions::from_string(std::string connection) {
    ConnectOptions options;
    options.connection = std::move(connection);
    return options;
}

ConnectOptions ConnectOptions::from_dsn(std::string dsn, std::string user, std::string password) {
    ConnectOptions options;
    options.form = Form::data_source;
    options.connection = std::move(dsn);
    options.user = std::move(user);
    options.password = std::move(password);
    return options;
}

Result<std::unique_ptr<Connection>> Connection::connect(ConnectOptions options) {
    std::shared_ptr<Environment> env = options.environment;
    if (!env) {
        auto made = Environment::thread_default();
        if (!made) return make_error(std::string(k_constructor) + k_constructor + made.error());
        env = std::move(*made);
    }
    SQLHDBC handle = SQL_NULL_HDBC;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env->handle(), &handle);
    if (!succeeded(rc)) {
        return make_error(k_constructor + failure_text(SQL_HANDLE_ENV, env->handle(), "SQLAllocHandle", rc));
    }
    // From here the object owns the handle: every failure below frees it with the object.
    std::unique_ptr<Connection> connection(new Connection(env, handle));
    // A negative cache size is stored as 0, which selects the single reused direct statement.
    connection->m_cache_size = std::max(options.prepared_sql_cache_size, 0);
    for (const auto& [name, value] : options.attributes) {
        // Attributes are set before connecting. No shown text is asked for, so nothing is read
        // back from the driver.
        if (auto set = connection->set_attribute(name, value, nullptr); !set) {
            return make_error(k_constructor + set.error());
        }
    }

    // The sockets open before connecting tell the connection's own from those the process had; only
    // a limited connection needs them.
    const bool limited = options.statement_time_limit.count() > 0;
    std::set<ino_t> sockets_before;
    std::string sent;
    if (options.form == ConnectOptions::Form::data_source) {
        // The snapshot is taken just before the connect call, so sockets that appear afterwards
        // can belong to this connection.
        if (limited) sockets_before = open_socket_inodes();
        rc = SQLConnect(handle, sql_text(options.connection), SQL_NTS, sql_text(options.user), SQL_NTS,
                        sql_text(options.password), SQL_NTS);
    } else {
        sent = options.connection;
        if (sent == "?") {
            if (!options.prompter) return make_error(std::string(k_constructor) + "no window for the connection dialog");
            auto asked = options.prompter->ask(options.prompt, *env);
            // A cancelled dialog is no connection.
            if (!asked) return make_error(std::string(k_constructor) + "connection dialog cancelled");
            sent = std::move(*asked);
        }
        // Example: "mydb" is sent as "DSN=mydb"; "DSN=x;UID=u" contains '=' and is sent unchanged.
        if (sent.find('=') == std::string::npos) sent = "DSN=" + sent;
        std::string completed(4096, '\0');
        SQLSMALLINT completed_length = 0;
        if (limited) sockets_before = open_socket_inodes();
        // No driver manager dialog on this platform: the prompt above is the dialog.
        rc = SQLDriverConnect(handle, nullptr, sql_text(sent), SQL_NTS, reinterpret_cast<SQLCHAR*>(completed.data()),
                              static_cast<SQLSMALLINT>(completed.size()), &completed_length, SQL_DRIVER_NOPROMPT);
        if (succeeded(rc)) {
            // The buffer starts zero-filled, so cutting at the first NUL leaves exactly the text
            // the driver manager wrote.
            completed.resize(strnlen(completed.data(), completed.size()));
            connection->m_connection_string = std::move(completed);
        }
    }
    if (!succeeded(rc)) {
        std::string text = failure_text(SQL_HANDLE_DBC, handle, "SQLDriverConnect", rc);
        SQLFreeHandle(SQL_HANDLE_DBC, handle);
        // The handle is already freed, so it is cleared to keep the destructor from disconnecting
        // and freeing it again.
        connection->m_handle = SQL_NULL_HDBC;
        return make_error(k_constructor + text);
    }
    connection->m_file = DatabaseFile::of_connection(handle);
    SocketSearch search;
    // A database inside the process (SQLite) has no server that could stop answering: not limited.
    if (limited && !DatabaseFile::in_process(handle)) {
        // A data source connected by name: its entries are what the driver was given. A string that
        // names one (completed or not) brings its entries in too.
        const std::string named = options.form == ConnectOptions::Form::data_source ? data_source_entries(options.connection)
                                  : connection->m_connection_string.empty()          ? sent
                                                                                     : connection->m_connection_string;
        // The server endpoint is built from the named entries and what the driver reports, then
        // matched against sockets not present in the earlier snapshot.
        search = find_connection_socket(server_endpoint(named, connection_info(handle, SQL_SERVER_NAME),
                                                        connection_info(handle, SQL_DBMS_NAME), data_source_entries),
                                        sockets_before);
    }
    // When the socket could not be told apart, the limit is recorded as unenforced. The watchdog
    // still gets the limit, but only the socket the search found.
    connection->m_time_limit_unenforced = search.unknown;
    connection->m_watchdog = std::make_unique<StatementWatchdog>(search.socket);
    connection->m_watchdog->set_limit(options.statement_time_limit);
    return connection;
}

Connection::~Connection() {
    // Statements are freed first, before the connection is disconnected. The watchdog they point
    // to is destroyed later, as an earlier-declared member.
    m_named.clear();
    m_cache.clear();
    m_direct.reset();
    // A null handle means the connect call failed and the handle was already freed.
    if (m_handle) {
        SQLDisconnect(m_handle);
        SQLFreeHandle(SQL_HANDLE_DBC, m_handle);
    }
}

Status Connection::on_owner_thread() const {
    if (std::this_thread::get_id() != m_owner) return make_error("connection used from another thread");
    return ok_status();
}

Result<Statement*> Connection::direct_statement(const std::string& sql, std::vector<std::string> types) {
    // With cache size 0 one statement is reused: it is created on first use, and later calls
    // replace its SQL text and types.
    if (m_cache_size == 0) {
        if (!m_direct) {
            auto made = Statement::create(m_handle, sql, std::move(types), true, m_watchdog.get());
            if (!made) return make_error(made.error());
            m_direct = std::move(*made);
        } else {
            if (auto set = m_direct->set_sql(sql); !set) return make_error(set.error());
            m_direct->set_types(std::move(types));
        }
        return m_direct.get();
    }
    std::string key = sql;
    // Example: "SELECT ?" with types {"INTEGER"} gives the key "SELECT ?\0INTEGER", so the same
    // text with other types gets its own statement.
    for (const std::string& type : types) key += '\0' + type;
    for (auto& [cached_key, statement] : m_cache) {
        // A hit returns the entry where it is; its position in creation order does not change.
        if (cached_key == key) return statement.get();
    }
    auto made = Statement::create(m_handle, sql, std::move(types), false, m_watchdog.get());
    if (!made) return make_error(made.error());
    // The cache may hold one more entry than its size until trim_cache runs after the statement is
    // used.
    m_cache.emplace_back(std::move(key), std::move(*made));
    return m_cache.back().second.get();
}

std::vector<std::string> Connection::cached_sql() const {
    std::vector<std::string> texts;
    for (const auto& entry : m_cache) texts.push_back(entry.second->sql());
    return texts;
}

void Connection::trim_cache() {
    // Only the most recently created statements stay; a hit does not make a statement recent.
    const size_t keep = static_cast<size_t>(m_cache_size);
    // Example: with 3 cached and a size of 2, the oldest entry is erased; with a size of 0, every
    // entry is erased.
    if (m_cache.size() > keep) m_cache.erase(m_cache.begin(), m_cache.end() - static_cast<long>(keep));
}

Result<Statement*> Connection::statement_for(const std::string& sql, const std::vector<Param>& params,
                                             std::vector<ParamValue>& values) {
    if (auto owner = on_owner_thread(); !owner) return make_error(owner.error());
    std::vector<std::string> types;
    for (const Param& param : params) {
        types.push_back(param.type);
        // Types and values are split apart: types pick the statement, and values are bound at run
        // time.
        values.push_back(param.value);
    }
    auto statement = direct_statement(sql, std::move(types));
    if (!statement) trim_cache();
    return statement;
}

Result<QueryResult> Connection::run(const std::string& sql, const std::vector<Param>& params) {
    std::vector<ParamValue> values;
    auto statement = statement_for(sql, params, values);
    if (!statement) return make_error(statement.error());
    auto result = (*statement)->run(values);
    // Warnings are kept only for run(); each_row does not replace them.
    m_last_messages = (*statement)->take_messages();
    // The trim comes after the run, so the statement in use is never freed while it runs.
    trim_cache();
    return result;
}

Status Connection::each_row(const std::string& sql, const std::vector<Param>& params,
                            const std::function<Status(const Row&)>& on_row) {
    std::vector<ParamValue> values;
    auto statement = statement_for(sql, params, values);
    if (!statement) return make_error(statement.error());
    Status done = (*statement)->each_row(values, on_row);
    trim_cache();
    return done;
}

Result<Statement*> Connection::make_statement(const std::string& name, const std::string& sql,
                                              std::vector<std::string> types, bool direct) {
    if (auto owner = on_owner_thread(); !owner) return make_error(owner.error());
    // The message names the statement in its "::"-qualified form.
    if (m_named.count(name)) return make_error("command \"" + qualified(name) + "\" already exists");
    auto made = Statement::create(m_handle, sql, std::move(types), direct, m_watchdog.get());
    if (!made) return make_error(made.error());
    Statement* statement = made->get();
    // The pointer was taken before the move; moving the unique_ptr keeps the object's address, so
    // the pointer stays valid.
    m_named.emplace(name, std::move(*made));
    return statement;
}

Result<Statement*> Connection::statement(const std::string& name) {
    if (auto owner = on_owner_thread(); !owner) return make_error(owner.error());
    auto found = m_named.find(name);
    if (found == m_named.end()) return make_error("invalid command name \"" + name + "\"");
    return found->second.get();
}

Status Connection::drop_statement(const std::string& name) {
    if (auto owner = on_owner_thread(); !owner) return owner;
    if (m_named.erase(name) == 0) return make_error("invalid command name \"" + name + "\"");
    return ok_status();
}

Status Connection::set_attribute(const std::string& name, const std::string& value, std::string* shown) {
    auto attribute = find_attribute(name);
    if (!attribute) return make_error(attribute.error());
    auto number = attribute_value(**attribute, value);
    if (!number) return make_error(number.error());
    // Integer attributes travel as a pointer-sized value in the pointer argument, with a length of
    // 0.
    const SQLRETURN rc = SQLSetConnectAttr(m_handle, (*attribute)->code,
                                           reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(*number)), 0);
    if (!succeeded(rc)) return make_error(failure_text(SQL_HANDLE_DBC, m_handle, "SQLSetConnectAttr", rc));
    if (shown) {
        // With SQL_SUCCESS_WITH_INFO the value is read back through get. If that read fails, the
        // requested number is reported instead.
        if (rc == SQL_SUCCESS_WITH_INFO) {
            // The driver substituted a value: report what it holds now.
            auto now = get(name);
            *shown = now ? *now : std::to_string(*number);
        } else {
            *shown = std::to_string(*number);
        }
    }
    return ok_status();
}

Result<std::string> Connection::set(const std::string& name, const std::string& value) {
    if (auto owner = on_owner_thread(); !owner) return make_error(owner.error());
    // This option is handled here and never sent to the driver. The new size is applied and the
    // cache trimmed at once. The caller's text comes back as given, even when a negative number
    // was stored as 0.
    if (name == "preparedsqlcachesize") {
        auto size = tcl::get_int(value);
        if (!size) return make_error(size.error());
        m_cache_size = std::max(*size, 0);
        trim_cache();
        return value;
    }
    std::string shown;
    if (auto set = set_attribute(name, value, &shown); !set) return make_error(set.error());
    return shown;
}

Result<std::string> Connection::get(const std::string& name) {
    if (auto owner = on_owner_thread(); !owner) return make_error(owner.error());
    if (name == "preparedsqlcachesize") return std::to_string(m_cache_size);
    if (name == "connectionstring") return m_connection_string;
    auto attribute = find_attribute(name);
    if (!attribute) return make_error(attribute.error());
    SQLULEN number = 0;
    SQLINTEGER length = 0;
    // The attribute is read as an unsigned integer, then turned back into a value name where the
    // entry has one.
    const SQLRETURN rc = SQLGetConnectAttr(m_handle, (*attribute)->code, &number, sizeof number, &length);
    if (!succeeded(rc)) return make_error(failure_text(SQL_HANDLE_DBC, m_handle, "SQLGetConnectAttr", rc));
    return attribute_text(**attribute, static_cast<long>(number));
}

Status Connection::end_transaction(SQLSMALLINT completion) {
    if (auto owner = on_owner_thread(); !owner) return owner;
    SQLRETURN rc = SQL_SUCCESS;
    {
        // The watch covers only the SQLEndTran call; it ends before the result is checked.
        auto watched = m_watchdog->watch();
        rc = SQLEndTran(SQL_HANDLE_DBC, m_handle, completion);
    }
    if (!succeeded(rc)) {
        std::string text = failure_text(SQL_HANDLE_DBC, m_handle, "SQLEndTran", rc);
        // If the watchdog cut the call, its diagnostics come first, followed by the driver's text.
        return make_error(m_watchdog->fired() ? m_watchdog->diagnostics() + "\n" + text : text);
    }
    return ok_status();
}

Status Connection::commit() { return end_transaction(SQL_COMMIT); }
Status Connection::rollback() { return end_transaction(SQL_ROLLBACK); }

} // namespace dovrel::odbc
