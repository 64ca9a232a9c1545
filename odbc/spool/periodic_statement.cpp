#include "odbc/spool/periodic_statement.h"

#include "odbc/spool/spool_connection.h"
#include "runtime/background_error.h"

#include <QTimer>

#include <algorithm>

namespace dovrel::odbc::spool {

namespace {
constexpr const char* kName = "dbPeriodicStatement";
}

PeriodicStatement::PeriodicStatement(std::chrono::milliseconds second, LogFn log, QObject* parent)
    : QObject(parent), m_second(second), m_log(log ? std::move(log) : null_log()), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { run_guarded(m_log, "DB", [this] { run_once(); }); });
}

void PeriodicStatement::start(std::string sql, int interval_seconds) {
    m_sql = std::move(sql);
    m_interval = interval_seconds;
    if (!m_sql.empty() && m_interval != 0) arm();
}

void PeriodicStatement::cancel() { m_timer->stop(); }

bool PeriodicStatement::armed() const { return m_timer->isActive(); }

void PeriodicStatement::arm() {
    // A negative interval would make it spin; one interval unit is the least.
    m_timer->start(m_second * std::max(m_interval, 1));
}

void PeriodicStatement::run_once() {
    bool ok = false;
    if (auto db = spool_connection(m_db, m_reconnect)) {
        auto statement = db->statement(kName);
        // One that could not be prepared is tried again at the next run.
        if (!statement) statement = db->make_statement(kName, m_sql);
        if (statement) {
            Statement* s = *statement;
            ok = s->execute().ok();
            // Rows are read and discarded; a statement without a result set has none to read.
            if (ok && s->column_count() > 0) {
                for (auto row = s->fetch(); row && *row; row = s->fetch()) {
                }
            }
            s->close_cursor();
        }
    }
    if (!ok && m_reconnect) m_reconnect();
    arm();
    Q_EMIT ran(ok);
}

} // namespace dovrel::odbc::spool
