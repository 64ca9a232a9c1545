#pragma once
// The DB thread of a service process: the port's rules and their run engine, the rules' database,
// the outgoing spools with the settings table's periodic statement, the mail-to-SMS server and the
// application plugins.
// Everything is made inside the DB thread on the first call (the Tcl interpreters of the rules must
// be created and destroyed in the thread that uses them), and lives there.

#include "bus/worker_services.h"
#include "bus/workers.h"
#include "gateways/ftp/ftp_log_receiver.h"
#include "odbc/spool/outgoing_spool.h"
#include "rules/action_registry.h"
#include "rules/database_session.h"
#include "rules/rule_database.h"
#include "rules/string_cipher.h"

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace dovrel::rules {
class RuleEngine;
}
namespace dovrel::odbc::spool {
class PeriodicStatement;
}
namespace dovrel::smtp {
class SmtpServer;
}
namespace dovrel::plugins {
class PluginHost;
}

namespace dovrel::service {

struct DbThreadOptions {
    std::string spool_dir;  // a machine-wide service's spool directory; empty for a desktop process
    rules::RuleDatabaseConnector connector;  // empty: ODBC
    std::string cipher_key = std::string(rules::kDefaultCipherKey);
    odbc::spool::SpoolTimings spool_timings;  // its second also paces the periodic statement
    rules::ReconnectBackoff reconnect_backoff;  // between tries to open a lost connection again
    // Adds the action types beyond the flow actions (SQL, mail, programs, ...).
    std::function<void(rules::ActionRegistry&)> register_actions;
    // Where the gateway's FTP log mirror keeps its mark and copy; none: no FTP log reception.
    // Its log and incoming functions are the worker's own.
    std::optional<gateways::FtpReceiverContext> ftp;
    // The folder of the application plugins ("<name>.app", platform::plugins_folder); empty: none load.
    std::string plugins_folder;
};

class DbThreadWorker : public DbWorker {
public:
    DbThreadWorker(DbThreadServices services, DbThreadOptions options = {});
    ~DbThreadWorker() override;

    Status read_dvr(const RulesLoad& load) override;
    void incoming_sms(const IncomingRecord& record) override;
    void confirm_sent(const OutgoingRequest& request, SendStatus status) override;
    void stop_intake(StopReport report) override;
    void finish_stop(std::function<void()> done) override;
    void modem_away(const std::vector<OutgoingRequest>& withdrawn) override;
    void modem_back() override;

    // The parts, made on first use (for tests and the lead's wiring).
    rules::RuleEngine& engine();
    odbc::spool::OutgoingSpool& spool();
    odbc::spool::PeriodicStatement& periodic();
    smtp::SmtpServer& smtp_server();
    plugins::PluginHost& plugins();
    bool database_connected();

private:
    struct Parts;
    Parts& parts();
    // While stopping: the runs still in progress, to the main thread.
    void report_runs();
    // The stop's end, once it was asked for and no run is left.
    void finish_stop_when_runs_end();

    DbThreadServices m_services;
    DbThreadOptions m_options;
    std::unique_ptr<Parts> m_parts;
    bool m_stopping = false;  // no new rule run of a journaled message: the stop has begun
    StopReport m_stop_report;
    std::function<void()> m_stop_done;  // the end of the stop, asked for and waiting for the runs
};

} // namespace dovrel::service
