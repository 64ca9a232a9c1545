#pragma once
// The DB thread's rule side: read_dvr (re)loads the port's configuration: it stops what the previous
// one started, restarts the FTP log mirror and the SMTP server, installs the rule table, connects its
// database when a rule needs it, and starts the spools, the periodic statement and the plugins.
// The parts that belong to other subsystems are hooks the DB thread fills in.
//
// A rule file that cannot be loaded changes nothing: it is read and checked before the tear-down,
// so the previous rules keep running on their database and the error goes back to the caller. When
// no rule file has loaded yet, the SMTP server is started all the same.

#include "rules/database_session.h"
#include "rules/rule_engine.h"
#include "rules/string_cipher.h"
#include "runtime/log_sink.h"
#include "runtime/result.h"
#include "runtime/tcl_values.h"

#include <functional>
#include <string>

namespace dovrel::rules {

// The port configuration as the main thread hands it over.
struct PortConfiguration {
    std::string port_name;
    std::string line_parameters;
    tcl::DictEntries settings;  // page key -> the page's dictionary (list form)
    bool empty() const { return port_name.empty() && line_parameters.empty() && settings.empty(); }
};

// The other subsystems' parts of a load, in the order they run. Any may be empty.
struct RuleLoadHooks {
    std::function<void()> reset_db_settings;                             // db_settings defaults
    std::function<void()> cancel_spool_timers;                           // spool scan, periodic statement
    std::function<void()> stop_smtp_server;                              // errors ignored
    std::function<void()> stop_ftp_mirror;
    std::function<Status(const tcl::DictEntries&)> start_ftp_mirror;     // error logged FTP-SMS-IN
    std::function<Status(const tcl::DictEntries&)> start_smtp_server;    // error logged SMTP-GATE
    std::function<void()> before_disconnect;                             // drop the spool's statements
    std::function<void(RuleDatabase&)> database_connected;               // sendout, settings table
    std::function<void()> start_spools;                                  // spool lookup, timers
    std::function<void(const tcl::DictEntries&)> load_plugins;           // errors ignored
};

class RuleHost {
public:
    RuleHost(RuleEngine& engine, DatabaseSession& database, LogFn log, RuleLoadHooks hooks = {},
             std::string cipher_key = std::string(kDefaultCipherKey));

    // read_dvr file port ?lastfile?. An empty file or port is the shutdown call: everything is
    // stopped and nothing loaded.
    Status read_dvr(const std::string& file, const PortConfiguration& port, const std::string& last_file = {});

    // ioport: "COM<n>" of the current configuration.
    const std::string& ioport() const { return m_ioport; }
    const tcl::DictEntries& plugin_settings() const { return m_engine.port_settings(); }

private:
    void connect_database(const std::string& connection, const std::string& last_file);
    void start_smtp_without_rules(const PortConfiguration& port);

    RuleEngine& m_engine;
    DatabaseSession& m_database;
    LogFn m_log;
    RuleLoadHooks m_hooks;
    std::string m_cipher_key;
    std::string m_ioport;
    bool m_loaded_once = false;
};

} // namespace dovrel::rules
