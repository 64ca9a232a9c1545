#include "odbc/spool/outgoing_spool.h"

#include "odbc/spool/drop_folder.h"
#include "odbc/spool/spool_connection.h"
#include "odbc/spool/spool_file.h"
#include "runtime/background_error.h"
#include "runtime/text.h"

#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace dovrel::odbc::spool {

namespace {

std::string sent_or_error(SendStatus status) { return status == SendStatus::Sent ? "Sent" : "Error"; }

// A status as the application's column type writes it: "0", "0.0", " 0".
bool is_zero(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && value == 0 && std::string_view(end).find_first_not_of(' ') == std::string_view::npos;
}

// A failure that says nothing about the table: the next try may pass (a lock held by another port's
// transaction, a deadlock or serialization failure, a time-out, a lost link). The text begins with the
// SQLSTATE ("<state>/<native>: <message>").
bool passing_failure(const std::string& text) {
    for (const char* state : {"40", "08", "HYT", "55P03"}) {
        if (text.rfind(state, 0) == 0) return true;
    }
    const std::string lower = ascii_lower(text);
    return lower.find("locked") != std::string::npos || lower.find("busy") != std::string::npos;
}

} // namespace

OutgoingSpool::OutgoingSpool(LogFn log, PushFn push, SpoolTimings timings, QObject* parent)
    : QObject(parent),
      m_log(log ? std::move(log) : null_log()),
      m_push(std::move(push)),
      m_timings(timings),
      m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { run_guarded(m_log, "DB", [this] { check_spool(); }); });
}

OutgoingSpool::~OutgoingSpool() = default;

std::shared_ptr<Connection> OutgoingSpool::connection() { return spool_connection(m_db, m_reconnect); }

void OutgoingSpool::attach(std::weak_ptr<Connection> db) {
    auto connection = db.lock();
    m_db = std::move(db);
    if (!connection) return;
    const DatabaseFile& file = connection->database_file();
    if (!m_file.same_file(file) && m_file.file_backed()) {
        // The new file may hold rows of the same keys: a status meant for the old file must not mark them.
        m_orphaned.insert(m_pending_rows.begin(), m_pending_rows.end());
        m_ready.clear();  // rows of the old file: their keys may name other rows in the new one
        for (const auto& [key, status] : m_unsaved) {
            m_log("SMS-DB-OUT", "MsgID " + key + ": Status not stored, the database file was replaced");
        }
        m_unsaved.clear();
        m_unreleased.clear();  // claims of the old file's rows, gone with it
    }
    m_file = file;
}

void OutgoingSpool::check_connection() {
    if (m_reconnect) m_reconnect();
}

Result<Statement*> OutgoingSpool::named_statement(Connection& db, const char* name) {
    if (auto existing = db.statement(name)) return existing;
    if (!m_layout) return make_error("no spool table");
    // A connection opened again after a loss has none of the load's statements yet.
    const bool ready = std::string_view(name) == kReadyStatement;
    return db.make_statement(name, ready ? m_layout->ready_query : m_layout->status_update);
}

void OutgoingSpool::find_table() {
    m_layout = nullptr;
    m_ready.clear();
    m_claims_refused = false;
    auto db = m_db.lock();
    if (!db) return;
    for (const SpoolLayout& layout : kSpoolLayouts) {
        (void)db->drop_statement(kReadyStatement);
        (void)db->drop_statement(kStateStatement);
        auto ready = db->make_statement(kReadyStatement, layout.ready_query);
        (void)db->make_statement(kStateStatement, layout.status_update);
        m_log("DBSPOOL", std::string("Checking for ") + layout.name + " OutgoingSMs");
        Status ran = make_error("not prepared");
        if (ready) {
            std::vector<ParamValue> params;
            if (layout.takes_port) params.emplace_back(m_port);
            ran = (*ready)->each_row(params, [](const Row&) { return ok_status(); });
        }
        if (ran) {
            m_log("DBSPOOL", std::string("Query succeeded: ") + layout.ready_query);
            m_layout = &layout;
            // Rows still pending here keep their claims: their confirmations are yet to come.
            if (!m_started && m_pending_rows.empty() && m_unsaved.empty()) give_back_earlier_claims(*db);
            return;
        }
        m_log("DBSPOOL", "Query failed");
        (void)db->drop_statement(kReadyStatement);
        (void)db->drop_statement(kStateStatement);
    }
}

void OutgoingSpool::forget_table() {
    if (auto db = m_db.lock()) {
        (void)db->drop_statement(kStateStatement);
        (void)db->drop_statement(kReadyStatement);
    }
    m_layout = nullptr;
}

void OutgoingSpool::start(int interval_seconds) {
    m_interval = interval_seconds;
    if (has_table() || !m_spool_dir.empty()) arm();
}

void OutgoingSpool::cancel() { m_timer->stop(); }

void OutgoingSpool::stop() {
    m_stopped = true;
    cancel();
}

bool OutgoingSpool::scan_armed() const { return m_timer->isActive(); }

void OutgoingSpool::arm() {
    if (m_stopped) return;
    // An interval of 0 or less would make the scan spin; one interval unit is the least.
    m_timer->start(m_timings.second * std::max(m_interval, 1));
}

int OutgoingSpool::port_number() const {
    const int number = m_port.rfind("COM", 0) == 0 ? std::atoi(m_port.c_str() + 3) : 0;
    return std::max(number, 1);
}

std::string OutgoingSpool::claim_value() const { return "-" + std::to_string(port_number()); }

Result<bool> OutgoingSpool::claim(Connection& db, const std::string& key) {
    auto claimed = db.run(m_layout->claim, {Param{"", claim_value()}, Param{"", key}});
    if (!claimed) return make_error(claimed.error());
    // The key names one row; a larger count comes from a trigger's own statements.
    if (claimed->row_count >= 1) return true;
    // Changed nothing: another port took the row, or the table dropped the claim without an error (a
    // trigger that skips it, an unsigned column that makes it 0), which would leave the row ready for ever.
    auto now = db.run(m_layout->row_status, {Param{"", key}});
    if (!now) return make_error(now.error());
    const bool still_ready = !now->rows.empty() && !now->rows[0].empty() && is_zero(now->rows[0][0].text());
    if (still_ready) return make_error("the status " + claim_value() + " was not stored, the row is still ready");
    return false;
}

void OutgoingSpool::give_back_earlier_claims(Connection& db) {
    auto released = db.run(m_layout->release, {Param{"", claim_value()}});
    if (!released) return;  // tried again at the next load
    m_started = true;
    if (released->row_count <= 0) return;
    m_log("DBSPOOL", std::to_string(released->row_count) + " rows claimed by " + m_port + " given back: " + m_port +
                         " has started again");
}

bool OutgoingSpool::release_claim(const std::string& key) {
    auto db = connection();
    if (!db || !m_layout) return false;
    if (db->run(m_layout->release_row, {Param{"", key}, Param{"", claim_value()}})) return true;
    check_connection();
    return false;
}

void OutgoingSpool::retry_unreleased() {
    for (auto it = m_unreleased.begin(); it != m_unreleased.end();) {
        it = release_claim(*it) ? m_unreleased.erase(it) : std::next(it);
    }
}

void OutgoingSpool::modem_away(const std::vector<std::string>& keys) {
    const bool was_away = m_modem_away;
    m_modem_away = true;
    m_ready.clear();  // read for a modem that is gone; read again when it is back
    std::vector<std::string> released;
    std::vector<std::string> kept;
    for (const auto& key : keys) {
        if (m_pending_rows.erase(key) == 0) continue;
        // A row of a database file since replaced has no claim left to release.
        if (m_orphaned.erase(key) > 0 || release_claim(key)) {
            released.push_back(key);
        } else {
            m_unreleased.insert(key);
            kept.push_back(key);
        }
    }
    auto joined = [](const std::vector<std::string>& list) {
        std::string text;
        for (const auto& key : list) text += (text.empty() ? "" : ", ") + key;
        return text;
    };
    const std::string why = m_port + " has no working modem";
    if (!released.empty()) {
        m_log("DBSPOOL",
              "Rows " + joined(released) + " given back: " + why + ", and OutgoingSMs is not read until it has one");
    } else if (!was_away && m_layout) {
        m_log("DBSPOOL", why + ": OutgoingSMs is not read until it has one");
    }
    if (!kept.empty()) {
        m_log("DBSPOOL", "Rows " + joined(kept) + " not given back yet (the claim " + claim_value() +
                             " could not be released): tried again before every scan");
    }
}

void OutgoingSpool::modem_back() {
    if (!m_modem_away) return;
    m_modem_away = false;
    if (m_layout) m_log("DBSPOOL", m_port + " has a working modem again: OutgoingSMs is read again");
}

void OutgoingSpool::check_spool() {
    if (m_layout) {
        retry_unsaved();
        retry_unreleased();
        // A row whose status could not be stored is still 0: reading the table now would send it again.
        if (!m_modem_away && m_pending_rows.empty() && m_unsaved.empty()) {
            if (m_ready.empty()) {
                scan_table();
            } else if (auto db = connection()) {
                hand_over_rows(*db);
            }
        }
    }
    if (!m_spool_dir.empty() && m_pending_files.empty()) scan_directory();
    arm();
    Q_EMIT scanned();
}

void OutgoingSpool::scan_table() {
    auto db = connection();
    if (!db || !m_layout) return;
    auto ready = named_statement(*db, kReadyStatement);
    if (!ready) {
        check_connection();
        return;
    }
    std::vector<ParamValue> params;
    if (m_layout->takes_port) params.emplace_back(m_port);
    // The rows are read to the end before any is claimed: no other statement runs on the connection
    // while the query's cursor is open.
    m_ready.clear();
    const Status read = (*ready)->each_row(params, [this](const Row& row) {
        if (row.size() < 3) return Status(make_error("short row"));
        m_ready.push_back(row);
        return ok_status();
    });
    // Errors end the reading silently; the rows read before it are still handed over.
    if (!read) check_connection();
    hand_over_rows(*db);
}

void OutgoingSpool::hand_over_rows(Connection& db) {
    while (m_pending_rows.empty() && !m_ready.empty()) {
        const std::size_t count = std::min(std::max<std::size_t>(m_timings.claim_batch, 1), m_ready.size());
        std::vector<Row> batch(std::make_move_iterator(m_ready.begin()),
                               std::make_move_iterator(m_ready.begin() + static_cast<std::ptrdiff_t>(count)));
        m_ready.erase(m_ready.begin(), m_ready.begin() + static_cast<std::ptrdiff_t>(count));
        std::vector<const Row*> taken;
        std::optional<std::string> failure;
        if (!m_claims_refused) taken = claim_rows(db, batch, failure);
        if (failure && !claim_refused(db, *failure)) {
            // Nothing of the batch was claimed: the rows stay ready for the next reading.
            m_ready.clear();
            check_connection();
            return;
        }
        if (m_claims_refused) {
            for (const Row& row : batch) taken.push_back(&row);
        }
        for (const Row* row : taken) send_out((*row)[0].text(), (*row)[1].text(), (*row)[2].text(), false, false);
    }
}

bool OutgoingSpool::claim_refused(Connection& db, const std::string& failure) {
    if (db.cut_by_time_limit() || passing_failure(failure)) return false;
    auto ready = named_statement(db, kReadyStatement);
    if (!ready) return false;
    std::vector<ParamValue> params;
    if (m_layout->takes_port) params.emplace_back(m_port);
    if (!(*ready)->each_row(params, [](const Row&) { return ok_status(); })) return false;
    // The table serves, as it did before ports claimed its rows; two ports reading it may then send a row twice.
    m_claims_refused = true;
    m_log("DBSPOOL", "Rows cannot be claimed (" + failure + "): they are sent unclaimed, so only this port "
                     "may read OutgoingSMs, until the rules are read again");
    return true;
}

std::vector<const Row*> OutgoingSpool::claim_rows(Connection& db, const std::vector<Row>& ready_rows,
                                                  std::optional<std::string>& failure) {
    // A connection the rules have put into a transaction of their own is left as it is.
    const bool batch = ready_rows.size() > 1 && db.get("autocommit").value_or("") == "1" && db.set("autocommit", "off");
    // Every port claims in the order of the keys, so that two ports' transactions never wait for each
    // other's rows crosswise (a deadlock the database would end by failing one of them).
    std::vector<const Row*> by_key;
    for (const Row& row : ready_rows) by_key.push_back(&row);
    if (batch) std::sort(by_key.begin(), by_key.end(), [](const Row* a, const Row* b) { return (*a)[0].text() < (*b)[0].text(); });
    std::set<const Row*> claimed_rows;
    for (const Row* row : by_key) {
        auto claimed = claim(db, (*row)[0].text());
        if (!claimed) {
            failure = claimed.error();
            break;
        }
        // Not taken: another port claimed it since the query, or the application changed it.
        if (*claimed) claimed_rows.insert(row);
    }
    if (batch) {
        if (failure) {
            (void)db.rollback();
            claimed_rows.clear();
        } else if (Status committed = db.commit(); !committed) {
            (void)db.rollback();
            failure = committed.error();
            claimed_rows.clear();
        }
        (void)db.set("autocommit", "on");
    }
    std::vector<const Row*> taken;
    for (const Row& row : ready_rows) {
        if (claimed_rows.count(&row)) taken.push_back(&row);
    }
    return taken;
}

void OutgoingSpool::scan_directory() {
    std::set<std::string> still_bad;
    std::vector<SpoolEntry> entries;
    if (auto folder = DropFolder::open(m_spool_dir)) {
        entries = folder->read(m_timings.max_file_size);
    } else {
        // A folder that is not used is reported like a file that cannot be read.
        entries.push_back({m_spool_dir, make_error(folder.error())});
    }
    for (auto& entry : entries) {
        if (!entry.file) {
            // Logged once per file, and the other files are still sent.
            if (!m_reported.count(entry.path)) {
                log_background_error(m_log, "DB", entry.file.error());
            }
            still_bad.insert(entry.path);
            continue;
        }
        send_out(entry.path, entry.file->text, entry.file->recipient, true, entry.file->alert);
    }
    m_reported = std::move(still_bad);
}

void OutgoingSpool::send_out(const std::string& key, const std::string& text, const std::string& recipient,
                             bool by_file, bool alert) {
    m_log("SMS-DB-OUT", "MsgID " + key + ": For " + recipient + ", " + cutstr(text, 100));
    OutgoingRequest request = make_request(recipient, text);
    request.alert = alert;
    if (by_file) {
        request.filename = key;
        m_pending_files.insert(key);
    } else {
        request.dbid = key;
        request.table_row = true;
        m_pending_rows.insert(key);
    }
    if (m_push) m_push(request);
}

bool OutgoingSpool::store_status(const std::string& key, int status) {
    auto db = connection();
    if (!db || !m_layout) return false;
    auto update = named_statement(*db, kStateStatement);
    if (update && (*update)->run({std::to_string(status), key})) return true;
    check_connection();
    return false;
}

void OutgoingSpool::retry_unsaved() {
    for (auto it = m_unsaved.begin(); it != m_unsaved.end();) {
        it = store_status(it->first, it->second) ? m_unsaved.erase(it) : std::next(it);
    }
}

void OutgoingSpool::confirm_sent(const std::string& key, SendStatus status, bool by_file) {
    if (by_file) {
        m_pending_files.erase(key);
        m_log("SMS-FILE-OUT", "MsgFile " + key + ": " + sent_or_error(status));
        finish_file(key, status);
        return;
    }
    (void)connection();  // a replaced database file is noticed before the status goes anywhere
    const bool orphaned = m_orphaned.erase(key) > 0;
    m_pending_rows.erase(key);
    m_log("SMS-DB-OUT", "MsgID " + key + ": " + sent_or_error(status));
    if (orphaned) {
        m_log("SMS-DB-OUT", "MsgID " + key + ": Status not stored, the database file was replaced");
        return;
    }
    const int stored = status == SendStatus::Sent ? 1 : 2;
    if (!store_status(key, stored)) {
        // Tried again before every reading of the table, which waits until it has gone through.
        if (!m_unsaved.count(key)) m_log("SMS-DB-OUT", "MsgID " + key + ": Status not stored yet");
        m_unsaved[key] = stored;
        return;
    }
    // The batch is through: the next rows of the reading go out now, not at the next scan.
    if (!m_stopped && !m_modem_away && m_pending_rows.empty() && m_unsaved.empty() && m_layout && !m_ready.empty()) {
        if (auto db = connection()) hand_over_rows(*db);
    }
}

void OutgoingSpool::finish_file(const std::string& path, SendStatus status) {
    auto folder = DropFolder::open(m_spool_dir);
    if (!folder) {
        m_log("SMS-FILE-OUT", "MsgFile " + path + ": Left in place: " + folder.error());
        return;
    }
    if (status == SendStatus::Sent) {
        folder->remove(path);  // one that stays is read again at the next reading
        return;
    }
    // A failed message is kept for the operator instead of being lost, where that is safe.
    if (auto done = folder->set_aside(path)) m_log("SMS-FILE-OUT", "MsgFile " + path + ": " + *done);
}

} // namespace dovrel::odbc::spool
