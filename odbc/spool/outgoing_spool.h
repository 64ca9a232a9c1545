#pragma once
// The outgoing spools of a port: the table OutgoingSMs of the rules' database and the spool
// directory of a machine-wide service. A scan hands every ready message to the COMM thread and marks
// it pending; a source is read again only when everything it gave last time has been confirmed. A
// mark has no time limit: the COMM thread keeps every request it took (queued, being sent, or with
// the HTTP gateway) until it confirms it, so giving a row or file out again while it waits would
// send it twice; what a process takes with it when it ends is given back at the port's next start.
// The rows of one reading are handed over a few at a time, the next few when
// the last are confirmed; each row is claimed just before (spool_layout.h), so that ports sharing the
// table send it once and share its rows, and a port that stops holds no more than those few. Confirmations set the row's status (1 sent, 2 failed) or delete the file
// (sent) or set it aside where it is kept (failed; drop_folder.h). While the port's modem is away too
// long, the COMM thread gives back the rows it never wrote to the modem: their claims are released
// (status 0 again) and the table is not read until the modem works again, so other ports of the
// table send them.
//
// Lives in the DB thread and runs on its event loop; nothing here is thread-safe.

#include "odbc/connection.h"
#include "odbc/spool/spool_layout.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace dovrel::odbc::spool {

struct SpoolTimings {
    // What one second of the settings table's intervals lasts (tests shrink it).
    std::chrono::milliseconds second{1000};
    std::size_t max_file_size = 1024 * 1024;
    // Table rows claimed and handed over at once: enough to keep the modem busy, few enough that the
    // other ports of the table take the rest.
    std::size_t claim_batch = 10;
};

class OutgoingSpool : public QObject {
    Q_OBJECT

public:
    using PushFn = std::function<void(const OutgoingRequest&)>;

    OutgoingSpool(LogFn log, PushFn push, SpoolTimings timings = {}, QObject* parent = nullptr);
    ~OutgoingSpool() override;

    // ioport: "COM<n>", the port the port-enabled layout's rows name.
    void set_port(std::string port) { m_port = std::move(port); }
    // The spool directory; empty when the process has none (a desktop process).
    void set_spool_dir(std::string dir) { m_spool_dir = std::move(dir); }
    // Asked when a scan finds the database connection gone or its database file replaced, so that it
    // is opened again, and when a
    // statement on it fails, so that a connection the server has ended is noticed and dropped (a
    // dead connection fails every statement and would otherwise keep the spool off for good).
    void set_reconnect(std::function<void()> reconnect) { m_reconnect = std::move(reconnect); }

    // The connection the table spool uses (nothing while none); the spool never keeps it alive.
    // A connection to another database file than before (the old one replaced) leaves the rows handed
    // over from the old file without a row to store their status in.
    void attach(std::weak_ptr<Connection> db);
    // test_hasspool_db: finds the table's layout and prepares its two statements.
    void find_table();
    // Before the connection closes: drops the two statements and forgets the layout.
    void forget_table();
    // Arms the scan after interval seconds when a table layout was found or a spool directory exists.
    void start(int interval_seconds);
    // Cancels the pending scan.
    void cancel();
    // The stop: no scan and no further hand-over from now on; confirmations are still stored.
    void stop();

    // check_spool: one scan of both sources; re-arms itself.
    void check_spool();
    // confirm_sent: the outcome of a message handed over by this spool.
    void confirm_sent(const std::string& key, SendStatus status, bool by_file);
    // The port has had no working modem for too long: keys are the table rows the COMM thread has
    // dropped from its queue unsent (they will never be confirmed). Their claims are released, and
    // the table is not read until modem_back.
    void modem_away(const std::vector<std::string>& keys);
    void modem_back();

    bool has_table() const { return m_layout != nullptr; }  // hasspool_db
    bool scan_armed() const;
    size_t pending_rows() const { return m_pending_rows.size(); }
    size_t pending_files() const { return m_pending_files.size(); }
    size_t unsaved_statuses() const { return m_unsaved.size(); }
    // Rows given back whose claim could not be released yet.
    size_t unreleased_claims() const { return m_unreleased.size(); }
    // Rows of the last reading not yet claimed or handed over.
    size_t unread_rows() const { return m_ready.size(); }

Q_SIGNALS:
    // A scan has ended (tests wait on it).
    void scanned();

private:
    std::shared_ptr<Connection> connection();
    void check_connection();
    Result<Statement*> named_statement(Connection& db, const char* name);
    // This port's number ("COM5": 5), 1 when the name holds none.
    int port_number() const;
    // The status a row holds while this port sends it: minus the port's number ("COM5": -5).
    std::string claim_value() const;
    // Whether this port took the row; an error when the statement failed.
    Result<bool> claim(Connection& db, const std::string& key);
    // The rows of ready_rows this port took, in their order. Where the connection commits each statement
    // itself, the claims share one transaction: one sync for the batch instead of one per row. When that
    // transaction fails nothing is taken, the rows stay ready, and failure says why.
    std::vector<const Row*> claim_rows(Connection& db, const std::vector<Row>& ready_rows,
                                       std::optional<std::string>& failure);
    // Claims and hands over the next batch of the reading's rows while none is pending.
    void hand_over_rows(Connection& db);
    // After a claim failed: true when the table still reads, so that the claim itself was refused (a
    // trigger, a check on the status, a column that takes no negative number).
    bool claim_refused(Connection& db, const std::string& failure);
    // Rows this port claimed in an earlier run that died before their outcome was stored: ready
    // again, once per process, before its first batch. Another port's claims are never touched:
    // whether that port still runs cannot be known for certain (its lock may lie in another user's
    // folders, or on another machine), and if it does it sends them too.
    void give_back_earlier_claims(Connection& db);
    // Sets one row this port claimed ready again; false when the statement failed.
    bool release_claim(const std::string& key);
    void retry_unreleased();
    void scan_table();
    void scan_directory();
    void send_out(const std::string& key, const std::string& text, const std::string& recipient, bool by_file,
                  bool alert);
    bool store_status(const std::string& key, int status);
    void retry_unsaved();
    void finish_file(const std::string& path, SendStatus status);
    void arm();

    LogFn m_log;
    PushFn m_push;
    SpoolTimings m_timings;
    std::function<void()> m_reconnect;
    std::weak_ptr<Connection> m_db;
    const SpoolLayout* m_layout = nullptr;
    std::string m_port;
    std::string m_spool_dir;
    int m_interval = 5;
    QTimer* m_timer = nullptr;
    std::deque<Row> m_ready;  // rows of the last reading not yet handed over, in its order
    bool m_started = false;  // this process has given back the claims of the port's earlier runs
    bool m_stopped = false;  // the process is stopping: nothing more is handed over
    bool m_claims_refused = false;  // the table takes no claim: rows go out unclaimed until the next load
    std::set<std::string> m_pending_rows;   // keys handed over and not yet confirmed
    std::set<std::string> m_pending_files;  // paths handed over and not yet confirmed
    std::map<std::string, int> m_unsaved;  // key -> status whose update has not gone through yet
    std::set<std::string> m_unreleased;    // rows given back whose claim is still to be released
    bool m_modem_away = false;             // the table is not read: the port has no working modem
    DatabaseFile m_file;                   // the file of the attached connection, if it is one
    std::set<std::string> m_orphaned;      // pending rows of a database file since replaced
    std::set<std::string> m_reported;      // unreadable spool files already logged
};

} // namespace dovrel::odbc::spool
