#pragma once
// The settings table's periodic statement (db_periodic): prepared once per connection as
// dbPeriodicStatement, run every interval seconds; rows, counts and errors are discarded.
// Lives in the DB thread.

#include "odbc/connection.h"
#include "runtime/log_sink.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace dovrel::odbc::spool {

class PeriodicStatement : public QObject {
    Q_OBJECT

public:
    explicit PeriodicStatement(std::chrono::milliseconds second = std::chrono::seconds(1), LogFn log = {},
                               QObject* parent = nullptr);

    void attach(std::weak_ptr<Connection> db) { m_db = std::move(db); }
    // Asked after a run that failed or found no connection, so that the owner checks the
    // connection and opens it again when the server ended it.
    void set_reconnect(std::function<void()> reconnect) { m_reconnect = std::move(reconnect); }
    // Arms the first run when sql is not empty and interval is not 0.
    void start(std::string sql, int interval_seconds);
    void cancel();
    bool armed() const;

    // One run, then the next is armed whether it worked or not.
    void run_once();

Q_SIGNALS:
    void ran(bool ok);

private:
    void arm();

    std::chrono::milliseconds m_second;
    LogFn m_log;
    std::weak_ptr<Connection> m_db;
    std::function<void()> m_reconnect;
    std::string m_sql;
    int m_interval = 0;
    QTimer* m_timer = nullptr;
};

} // namespace dovrel::odbc::spool
