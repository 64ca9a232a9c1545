#pragma once
// The main thread of a service process for one port: it creates the worker threads, owns the log
// and the status line, applies the port's configuration to every thread, relays messages between
// them, and shuts the process down in order.

#include "bus/port_configuration.h"
#include "bus/service_bus.h"
#include "bus/worker_thread.h"
#include "bus/workers.h"
#include "service/soap_session_keeper.h"
#include "service/service_log.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dovrel::service {

// Where a port's files and settings are, as the host works them out.
struct ServiceIdentity {
    std::string port;            // as the process holds it: "com1" (desktop) or "COM1" (machine-wide)
    int service_type = 1;        // 0 desktop process, 1 machine-wide service
    std::string spool_base;      // path stem of the rule file and the log file
    std::string registry_path;   // the port key, "HKEY_…\Software\Brannick\Dovrel\COM1"
    std::string spool_dir;       // machine-wide service only
};

// What set_config_from_registry reads.
struct RegistryConfiguration {
    std::string rule_file;
    PortConfiguration config;
    std::string last_file;
};

// Makes the workers; the real ones by default, fakes in tests.
struct WorkerFactory {
    std::function<std::unique_ptr<CommWorker>(ServiceBus&)> comm;
    std::function<std::unique_ptr<DbWorker>(ServiceBus&)> db;
    std::function<std::unique_ptr<Pop3Worker>(ServiceBus&)> pop3;
    // Starts a web server with the given settings and the SOAP session so far; an error when it cannot.
    std::function<Result<std::shared_ptr<WebWorker>>(ServiceBus&, const WebSettings&, const SoapHandover&)> web;
};

// The stop limit: how long an orderly stop waits for the work in progress (a send's answer, a rule
// run) before the process ends without it. A modem answers a send within seconds, a slow network
// within ten or so; a log-off or a machine's shutdown does not wait much longer, and the service
// manager's own stop time-out (systemd's TimeoutStopSec of our unit) is well above it.
inline constexpr std::chrono::milliseconds kStopLimit{20000};

struct CoreTimings {
    std::chrono::milliseconds rules_load_limit{120000};  // how long set_config waits for the DB thread
    std::chrono::milliseconds stop_limit{kStopLimit};    // after shutdown begins
    // How long the workers then have to end once they are done, or interrupted past the stop limit.
    std::chrono::milliseconds release_workers{1000};
};

class ServiceCore : public QObject, public MainEndpoint {
public:
    using ReadRegistryFn = std::function<Result<RegistryConfiguration>()>;
    // Stores the status line (the port's lastMessage); false when it could not.
    using StatusStoreFn = std::function<bool(const std::string& message)>;
    // The host's own display of the status (tray tooltip); may be empty.
    using ShowStatusFn = std::function<void(const std::string& text)>;

    ServiceCore(ServiceIdentity identity, WorkerFactory factory, ReadRegistryFn read_registry,
                StatusStoreFn store_status, ShowStatusFn show_status, CoreTimings timings = {});
    ~ServiceCore() override;

    // Creates the threads and writes the start line; an error when the log cannot be created.
    Status load(const std::string& version);

    Status set_config_from_registry();
    Status set_config(const std::string& rule_file, const PortConfiguration& config, const std::string& last_file);
    // A re-read request: runs at once, or after the configuration in progress (never inside it).
    // done, when given, gets the outcome of the re-read that served the request.
    void request_reread(std::function<void(Status)> done = {});
    // Hands an outgoing message to the DB thread, which queues it for the COMM thread; done runs in
    // the main thread once it is queued.
    void queue_through_db(const OutgoingRequest& request, std::function<void(Status)> done);
    // The orderly stop. The doors close and nothing new is taken in; the send in progress ends by the
    // modem's answer and the rule runs in progress end, with their outcomes recorded; then the workers
    // tear down, the log closes and exit_fn ends the process. Past the stop limit the log names what
    // was still in hand and exit_fn runs at once.
    void shutdown(std::function<void()> exit_fn);
    // Whether a shutdown has begun: what fails after it (the first rules load it cut short) is no
    // failure of the service.
    bool shutting_down() const { return m_shutting_down; }
    // After the main loop has ended: every worker thread ends once it has served what was posted to
    // it, and is waited for; after a shutdown only until release_workers after the stop's end (at the
    // stop limit, after interrupting what the workers still wait for). False when a worker is still
    // busy then (a program, an SQL statement, a modem pause): its child programs have been killed and
    // the caller must end the process at once, without running destructors under the busy thread.
    [[nodiscard]] bool finish_shutdown();

    // The main thread's commands.
    void log(const std::string& topic, const std::string& text) override;
    void show_status(const std::string& text) override;
    void pass_incoming(const IncomingRecord& record) override;
    void pass_outgoing(const OutgoingRequest& request) override;
    void soap_confirm(const std::string& key, SendStatus status) override;
    void soap_cancel(const std::string& key, const std::string& value) override;
    void soap_recovered(const std::vector<std::string>& keys) override;
    void soap_statistics_delta(const std::string& key, long long delta) override;
    void soap_statistics_set(const std::string& key, long long value) override;
    void stop_progress(const std::string& worker, const std::vector<std::string>& unfinished) override;
    void stop_finished() override;

    ServiceBus& bus() { return m_bus; }
    const MainSettings& main_settings() const { return m_settings; }
    bool web_running() const { return m_web != nullptr; }
    const std::string& web_arguments() const { return m_last_web_arguments; }
    const ServiceIdentity& identity() const { return m_identity; }

private:
    // The DB thread's answer; nothing when it did not come within the time limit (late gets it then).
    std::optional<Status> wait_for_rules(RulesLoad load, std::function<void(Status)> late);
    // The first rule table ever loaded starts reception.
    void rules_loaded();
    // What follows a successful rules load: the POP3 thread's and the web server's settings.
    Status hand_on_after_rules(const PortConfiguration& config);
    void apply_web_settings(const WebSettings& web);
    void stop_web();
    void set_diagnostic_message(const std::string& message);
    // The stop's end, drained or cut at the stop limit: the log closes and the process may end.
    void end_stop();
    void stop_limit_reached();

    ServiceIdentity m_identity;
    WorkerFactory m_factory;
    ReadRegistryFn m_read_registry;
    StatusStoreFn m_store_status;
    ShowStatusFn m_show_status;
    CoreTimings m_timings;
    ServiceBus m_bus;
    ServiceLog m_log;
    MainSettings m_settings;
    std::unique_ptr<WorkerThread<CommWorker>> m_comm;
    std::unique_ptr<WorkerThread<DbWorker>> m_db;
    std::unique_ptr<WorkerThread<Pop3Worker>> m_pop3;
    std::shared_ptr<WebWorker> m_web;
    SoapSessionKeeper m_soap_session;
    std::string m_last_web_arguments;
    bool m_configuring = false;
    bool m_rules_ever_loaded = false;
    unsigned m_config_generation = 0;  // the configuration applied last
    bool m_reread_pending = false;
    std::vector<std::function<void(Status)>> m_reread_waiters;
    bool m_shutting_down = false;
    bool m_stop_ended = false;
    bool m_stop_cut = false;  // the stop limit passed before the workers were done
    bool m_db_finish_asked = false;
    std::function<void()> m_exit_fn;
    std::map<std::string, std::vector<std::string>> m_unfinished;  // what each worker still has in hand
    std::set<std::string> m_drained;                                // workers done with their part
    QPointer<QEventLoop> m_rules_wait;  // the wait of set_config for the DB thread, while it runs
    QDeadlineTimer m_release_deadline{QDeadlineTimer::Forever};
};

} // namespace dovrel::service
