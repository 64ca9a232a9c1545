#pragma once
// The queued messages between the threads of one service process. Every call is thread-safe and
// asynchronous: it posts the work to the target's thread and returns. Each posted body runs inside a
// guard that logs an escaping exception under BGERROR with the thread's name.

#include "bus/outgoing_backlog.h"
#include "bus/outgoing_journal.h"
#include "bus/workers.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrel::service {

// The main thread's side of the bus: what workers forward to it.
class MainEndpoint {
public:
    virtual ~MainEndpoint() = default;
    virtual void log(const std::string& topic, const std::string& text) = 0;
    virtual void show_status(const std::string& text) = 0;
    virtual void pass_incoming(const IncomingRecord& record) = 0;
    virtual void pass_outgoing(const OutgoingRequest& request) = 0;
    virtual void soap_confirm(const std::string& key, SendStatus status) = 0;
    virtual void soap_cancel(const std::string& key, const std::string& value) = 0;
    // The SOAP confirmation keys of requests an earlier process accepted and this one recovered.
    virtual void soap_recovered(const std::vector<std::string>& keys) = 0;
    virtual void soap_statistics_delta(const std::string& key, long long delta) = 0;
    virtual void soap_statistics_set(const std::string& key, long long value) = 0;
    // The orderly stop: what a worker ("COMM", "DB", "POP3") still has in hand, empty once it is
    // done; and the end of the DB thread's part, the last of the stop.
    virtual void stop_progress(const std::string& worker, const std::vector<std::string>& unfinished) {
        (void)worker;
        (void)unfinished;
    }
    virtual void stop_finished() {}
};

class ServiceBus {
public:
    // main_object lives in the main thread; main receives the forwarded calls there.
    ServiceBus(QObject* main_object, MainEndpoint* main);

    void attach_comm(CommWorker* comm);
    void attach_db(DbWorker* db);
    void attach_pop3(Pop3Worker* pop3);
    void attach_web(std::shared_ptr<WebWorker> web);
    // Detaching stops delivery; messages for a detached worker are dropped.
    void detach_comm() { attach_comm(nullptr); }
    void detach_db() { attach_db(nullptr); }
    void detach_pop3() { attach_pop3(nullptr); }
    void detach_web() { attach_web(nullptr); }
    bool web_running() const;

    // The port's outgoing journal; set once, before the workers start. Without one nothing is kept.
    void set_outgoing_journal(std::shared_ptr<const OutgoingJournal> journal);
    std::shared_ptr<const OutgoingJournal> outgoing_journal() const;
    // Makes an accepted request durable in the caller's thread, before the caller acknowledges it.
    OutgoingRequest keep_outgoing(OutgoingRequest request) const;

    // To the main thread (the forwarding stubs of the workers). pass_outgoing and push_sms keep the
    // request in the outgoing journal first, in the calling thread.
    void log(const std::string& topic, const std::string& text);
    void show_status(const std::string& text);
    void pass_incoming(IncomingRecord record);
    // reserved, when given, counts the request as waiting until the main thread has pushed it on.
    void pass_outgoing(OutgoingRequest request, WaitingParts reserved = {});
    void soap_confirm(std::string key, SendStatus status);
    void soap_cancel(std::string key, std::string value);
    void soap_recovered(std::vector<std::string> keys);
    void soap_statistics_delta(std::string key, long long delta);
    void soap_statistics_set(std::string key, long long value);
    LogFn log_fn();

    // To the COMM thread.
    void setioport(PortConfiguration config);
    void push_sms(OutgoingRequest request);
    void cancel_by_key(std::string key, std::string value);
    // The orderly stop of the COMM thread: no new send, the one in progress confirmed; reported to
    // the main thread's stop_progress as "COMM" (at once when no COMM thread runs).
    void stop_sending();
    // Also to the POP3 thread: both hold or release their reception together.
    void hold_reception(bool hold);
    // Every outgoing message not yet sent: pushed and on its way, or in the COMM thread's queue.
    const std::shared_ptr<OutgoingBacklog>& outgoing_backlog() const { return m_backlog; }

    // To the DB thread.
    void incoming_sms_db(IncomingRecord record);
    void confirm_sent(OutgoingRequest request, SendStatus status);
    void modem_away(std::vector<OutgoingRequest> withdrawn);
    void modem_back();
    // The DB thread's relay of an outgoing message to the COMM thread; done runs in the main thread
    // once the message is queued.
    void queue_through_db(OutgoingRequest request, std::function<void(Status)> done);
    // Runs fn in the DB thread and hands its result to done in the main thread.
    void read_dvr(RulesLoad load, std::function<void(Status)> done);
    // The orderly stop of the DB thread: its intake first (reported as "DB"), then, once the COMM
    // thread is done, its end (the main thread's stop_finished).
    void stop_db_intake();
    void finish_db_stop();

    // To the POP3 thread.
    void set_parameters(PortConfiguration config);
    // The empty parameters of the stop; reported as "POP3" once the thread has served them (a check
    // in progress has handed its mails on by then).
    void stop_pop3();

    // To the web server (dropped while none runs).
    void incoming_sms_web(const IncomingRecord& record);
    void soap_confirm_web(const std::string& key, SendStatus status);
    void soap_recovered_web(const std::vector<std::string>& keys);
    void soap_statistics_set_web(const std::string& key, long long value);

    // Runs fn in target's thread inside the BGERROR guard named thread_name.
    void post(QObject* target, const char* thread_name, std::function<void()> fn);

private:
    std::shared_ptr<WebWorker> web() const;
    // A worker's stop reports, posted to the main thread's stop_progress.
    StopReport stop_report(std::string worker);

    QObject* m_main_object;
    MainEndpoint* m_main;
    mutable std::mutex m_mutex;
    CommWorker* m_comm = nullptr;
    DbWorker* m_db = nullptr;
    Pop3Worker* m_pop3 = nullptr;
    std::shared_ptr<WebWorker> m_web;
    std::shared_ptr<OutgoingBacklog> m_backlog = std::make_shared<OutgoingBacklog>();
    std::shared_ptr<const OutgoingJournal> m_outgoing_journal;
};

} // namespace dovrel::service
