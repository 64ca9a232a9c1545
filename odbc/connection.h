#pragma once
// One ODBC connection of the calling thread, with the statements it owns: the one direct
// statement (or the cache of prepared statements) behind run(), and the named prepared statements
// that callers make and run by name. Thread-affine: every call must come from the creating thread.
//
//   auto db = Connection::connect(ConnectOptions::from_string("Driver=SQLite3;Database=/x.db"));
//   auto rows = (*db)->run("SELECT a FROM t WHERE b=?", {{"WVARCHAR", "x"}});
//   auto* ready = (*db)->make_statement("dbSpoolerReadyToSend", "SELECT ...").value();
//   ready->each_row({}, [](const Row& row) { ...; return ok_status(); });

#include "odbc/connection_prompt.h"
#include "odbc/database_file.h"
#include "odbc/environment.h"
#include "odbc/statement.h"
#include "odbc/statement_watchdog.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dovrel::odbc {

struct ConnectOptions {
    enum class Form { driver, data_source };
    Form form = Form::driver;
    // Driver form: a connection string ("DSN=x;UID=u"), a bare data-source name (sent as "DSN=<name>"),
    // or "?" for the connection dialog. Data-source form: the data-source name.
    std::string connection;
    std::string user;     // data-source form only
    std::string password; // data-source form only
    PromptMode prompt = PromptMode::all; // the dialog mode of "?"
    ConnectionPrompt* prompter = nullptr; // null: no dialog can be shown
    // Attributes set on the handle before connecting, by name ("logintimeout", "autocommit", ...).
    std::vector<std::pair<std::string, std::string>> attributes;
    int prepared_sql_cache_size = 0;
    // How long one call into the driver may take on a network connection before the connection
    // is cut and counts as lost (statement_watchdog.h); zero: no limit.
    std::chrono::milliseconds statement_time_limit{0};
    std::shared_ptr<Environment> environment; // null: the thread's default environment

    static ConnectOptions from_string(std::string connection);
    static ConnectOptions from_dsn(std::string dsn, std::string user = {}, std::string password = {});
};

class Connection {
public:
    // Connects; a failure reads "Error in constructor: <diagnostics>" and leaves nothing behind.
    static Result<std::unique_ptr<Connection>> connect(ConnectOptions options);
    ~Connection(); // drops every statement, then disconnects
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs SQL text with "?" markers: all rows, or the number of rows changed.
    Result<QueryResult> run(const std::string& sql, const std::vector<Param>& params = {});
    // Runs SQL text and calls on_row for each row as it is fetched.
    Status each_row(const std::string& sql, const std::vector<Param>& params,
                    const std::function<Status(const Row&)>& on_row);

    // A named prepared statement (direct: run with SQLExecDirect each time). The name must be free.
    // The pointer stays valid until drop_statement(name) or the connection's end.
    Result<Statement*> make_statement(const std::string& name, const std::string& sql,
                                      std::vector<std::string> types = {}, bool direct = false);
    // The named statement, or an error naming it.
    Result<Statement*> statement(const std::string& name);
    Status drop_statement(const std::string& name);

    // Options (preparedsqlcachesize, connectionstring) and attributes by name. set returns the value
    // set, or the value the driver substituted; get returns the number or its value name.
    Result<std::string> set(const std::string& name, const std::string& value);
    Result<std::string> get(const std::string& name);

    Status commit();
    Status rollback();

    // Warnings of the last run(); the list is emptied by the call.
    std::vector<DiagRecord> take_last_messages() { return std::exchange(m_last_messages, {}); }
    // The completed connection string the driver manager returned.
    const std::string& connection_string() const { return m_connection_string; }
    Environment& environment() { return *m_environment; }
    // SQL texts of the cached prepared statements, oldest first (empty with cache size 0).
    std::vector<std::string> cached_sql() const;
    SQLHDBC handle() const { return m_handle; }
    // Whether the database file this connection opened has been replaced under it (deleted, or
    // another file renamed over it); always false for a database that is not a file.
    bool database_file_replaced() const { return m_file.replaced(); }
    const DatabaseFile& database_file() const { return m_file; }
    // Whether a call ran past the statement time limit, which cut the connection: it is lost.
    bool cut_by_time_limit() const { return m_watchdog && m_watchdog->fired(); }
    // Whether a statement time limit was asked for but cannot act: the connection's socket could not
    // be told from the others of the process, and cutting a wrong one would break another thread's
    // connection. Statements then run without a limit.
    bool time_limit_unenforced() const { return m_time_limit_unenforced; }

private:
    Connection(std::shared_ptr<Environment> env, SQLHDBC handle) : m_environment(std::move(env)), m_handle(handle) {}
    Status on_owner_thread() const;
    Status set_attribute(const std::string& name, const std::string& value, std::string* shown);
    Result<Statement*> direct_statement(const std::string& sql, std::vector<std::string> types);
    // The statement of the direct path for sql, with the params' values split off into values.
    Result<Statement*> statement_for(const std::string& sql, const std::vector<Param>& params,
                                     std::vector<ParamValue>& values);
    void trim_cache();
    Status end_transaction(SQLSMALLINT completion);

    std::shared_ptr<Environment> m_environment;
    SQLHDBC m_handle = SQL_NULL_HDBC;
    std::unique_ptr<StatementWatchdog> m_watchdog;  // outlives the statements, which point to it
    std::thread::id m_owner = std::this_thread::get_id();
    std::string m_connection_string;
    int m_cache_size = 0;
    std::unique_ptr<Statement> m_direct;
    std::vector<std::pair<std::string, std::unique_ptr<Statement>>> m_cache; // in order of creation
    std::map<std::string, std::unique_ptr<Statement>> m_named;
    std::vector<DiagRecord> m_last_messages;
    DatabaseFile m_file;
    bool m_time_limit_unenforced = false;
};

} // namespace dovrel::odbc
