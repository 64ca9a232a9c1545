#pragma once
// What the service core asks of its workers. Each worker lives in its own thread (the web server runs
// its own), and the core calls these methods only inside that thread, through ServiceBus.

#include "bus/port_configuration.h"
#include "runtime/message_types.h"
#include "runtime/result.h"

#include <QObject>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dovrel::service {

class ServiceBus;

// What a stopping worker still has in hand, one line per piece of work ("the message to ... is still
// being sent"); told again whenever it changes, and empty once the worker is done. Called in the
// worker's thread.
using StopReport = std::function<void(std::vector<std::string> unfinished)>;

// The modem thread: serial port, outgoing queue, HTTP gateway.
class CommWorker : public QObject {
public:
    // Compares with the configuration it runs with and reopens the port only when they differ;
    // an empty configuration ends its work.
    virtual void setioport(const PortConfiguration& config) = 0;
    virtual void push_sms(const OutgoingRequest& request) = 0;
    // Drops queued requests whose option key has the given value.
    virtual void cancel_by_key(const std::string& key, const std::string& value) = 0;
    // While held, no message is taken from the modem's storage and nothing received is passed on
    // (what arrives directly waits in the pool); sending goes on. Released, it all resumes at once.
    virtual void hold_reception(bool /*hold*/) {}
    // The orderly stop: no request is taken from the queue any more (those that arrive stay queued)
    // and the modem is not listed again; a send in progress ends by the modem's answer, or its own
    // time-out, and is confirmed; then the port is closed and report gets the empty list.
    virtual void stop_sending(StopReport report) {
        setioport(PortConfiguration{});
        report({});
    }
};

// What the DB thread needs to load a port's rules.
struct RulesLoad {
    std::string rule_file;       // the active rule file; empty clears everything (shutdown)
    PortConfiguration config;
    std::string last_file;       // the rule file the editor last installed (base of "file:" connections)
    std::string temp_file_base;  // the port's spool base
    std::string registry_path;   // the port key
};

// The DB thread: rules, actions, database, spools, SMTP server, FTP log mirror, plugins.
class DbWorker : public QObject {
public:
    // Loads the rules; the core waits for the answer. An error stops the configuration there.
    virtual Status read_dvr(const RulesLoad& load) = 0;
    virtual void incoming_sms(const IncomingRecord& record) = 0;
    // The outcome of a request that carried -dbid, -filename or -callback.
    virtual void confirm_sent(const OutgoingRequest& request, SendStatus status) = 0;
    // The orderly stop, first part: nothing new is taken in (no spool scan, no periodic statement, no
    // mail server, no FTP mirror, no rule run of a journaled message); the runs in progress go on.
    // report gets the runs still in progress, again as each ends.
    virtual void stop_intake(StopReport report) { report({}); }
    // The second part, once the COMM thread has confirmed what it was sending: when the runs in
    // progress have ended, everything is torn down (read_dvr with an empty rule file); then done.
    virtual void finish_stop(std::function<void()> done) {
        (void)read_dvr(RulesLoad{});
        done();
    }
    // The port has had no working modem for the COMM thread's limit. withdrawn: the spool table's
    // requests it took out of its queue, never written to the modem and never to be confirmed; their
    // rows go back to the table. Until modem_back the port takes no rows of the table.
    virtual void modem_away(const std::vector<OutgoingRequest>& /*withdrawn*/) {}
    virtual void modem_back() {}
};

// The POP3 thread: mailbox polling.
class Pop3Worker : public QObject {
public:
    virtual void set_parameters(const PortConfiguration& config) = 0;
    // While held, the mailbox is not checked: its mails stay there (polls still reload the
    // definitions). Released, a check follows at once.
    virtual void hold_reception(bool /*hold*/) {}
};

// What the main thread keeps of the SOAP session, for each web server it starts: the figures of
// getStatistics, and the requests of an earlier process recovered from the outgoing journal (their
// confirmation keys) with the outcomes known so far. A server takes it before it serves anyone.
struct SoapHandover {
    std::map<std::string, long long> statistics;
    std::vector<std::string> recovered_keys;
    std::vector<std::pair<std::string, SendStatus>> outcomes;
};

// The web server with the SOAP service; it runs its own thread while it exists.
class WebWorker {
public:
    virtual ~WebWorker() = default;
    virtual void incoming_sms(const IncomingRecord& record) = 0;
    virtual void soap_confirm(const std::string& key, SendStatus status) = 0;
    // Requests of an earlier process, recovered and queued again: their SOAP confirmation keys, whose
    // identifiers the service answers for until their confirmation comes.
    virtual void soap_recovered(const std::vector<std::string>& keys) = 0;
    // A figure's new value; the main thread counts, the server only shows.
    virtual void soap_statistics_set(const std::string& key, long long value) = 0;
};

} // namespace dovrel::service
