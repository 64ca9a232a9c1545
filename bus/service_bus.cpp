/*
 * Implements the bus's messages by posting each call, with its arguments moved into a lambda, to
 * the thread of the object that will run it. Calls for a worker copy m_comm, m_db or m_pop3 under
 * m_mutex and hand the pointer to post, which drops the call when that pointer is null. Calls for
 * the main thread go through m_main_object and m_main, while web calls run at once in the caller's
 * thread on a shared_ptr copy of the web worker. The orderly stop chains StopReport callbacks,
 * each posting stop_progress to the main thread; finish_db_stop ends it with stop_finished.
 */
#include "bus/service_bus.h"

#include "bus/queued_call.h"
#include "runtime/background_error.h"

namespace dovrel::service {

ServiceBus::ServiceBus(QObject* main_object, MainEndpoint* main) : m_main_object(main_object), m_main(main) {}

void ServiceBus::attach_comm(CommWorker* comm) {
    std::lock_guard lock(m_mutex);
    m_comm = comm;
}

void ServiceBus::attach_db(DbWorker* db) {
    std::lock_guard lock(m_mutex);
    m_db = db;
}

void ServiceBus::attach_pop3(Pop3Worker* pop3) {
    std::lock_guard lock(m_mutex);
    m_pop3 = pop3;
}

void ServiceBus::attach_web(std::shared_ptr<WebWorker> web) {
    std::lock_guard lock(m_mutex);
    m_web = std::move(web);
}

// The answer comes from a locked read through web() and can change as soon as the lock is
// released.
bool ServiceBus::web_running() const { return web() != nullptr; }

void ServiceBus::set_outgoing_journal(std::shared_ptr<const OutgoingJournal> journal) {
    std::lock_guard lock(m_mutex);
    m_outgoing_journal = std::move(journal);
}

std::shared_ptr<const OutgoingJournal> ServiceBus::outgoing_journal() const {
    std::lock_guard lock(m_mutex);
    return m_outgoing_journal;
}

// The journal pointer is read under the lock, but the write itself runs outside it. Without a
// journal the request comes back unchanged.
OutgoingRequest ServiceBus::keep_outgoing(OutgoingRequest request) const {
    auto journal = outgoing_journal();
    return journal ? journal->keep(std::move(request)) : request;
}

std::shared_ptr<WebWorker> ServiceBus::web() const {
    std::lock_guard lock(m_mutex);
    return m_web;
}

// thread_name is copied into a std::string so the caller's pointer need not outlive the post. A
// null target drops fn without running it. Exceptions escaping fn are logged through log_fn, which
// posts to the main thread in turn.
void ServiceBus::post(QObject* target, const char* thread_name, std::function<void()> fn) {
    if (!target) return;
    std::string name = thread_name;
    post_queued(target, [this, name, fn = std::move(fn)] { run_guarded(log_fn(), name, fn); });
}

// --- to the main thread

void ServiceBus::log(const std::string& topic, const std::string& text) {
    // Uses post_queued directly, not post: an exception thrown by m_main->log is not caught by the
    // run_guarded guard.
    post_queued(m_main_object, [this, topic, text] { m_main->log(topic, text); });
}

LogFn ServiceBus::log_fn() {
    return [this](const std::string& topic, const std::string& text) { log(topic, text); };
}

void ServiceBus::show_status(const std::string& text) {
    post(m_main_object, "MAIN", [this, text] { m_main->show_status(text); });
}

void ServiceBus::pass_incoming(IncomingRecord record) {
    post(m_main_object, "MAIN", [this, record = std::move(record)] { m_main->pass_incoming(record); });
}

void ServiceBus::pass_outgoing(OutgoingRequest request, WaitingParts reserved) {
    // The journal write happens here, in the calling thread, so the request is durable before this
    // call returns and the caller acknowledges it.
    request = keep_outgoing(std::move(request));
    // The reservation goes only after pass_outgoing has run: push_sms counts the request by then.
    post(m_main_object, "MAIN", [this, request = std::move(request), reserved = std::move(reserved)] {
        m_main->pass_outgoing(request);
    });
}

void ServiceBus::soap_confirm(std::string key, SendStatus status) {
    post(m_main_object, "MAIN", [this, key = std::move(key), status] { m_main->soap_confirm(key, status); });
}

void ServiceBus::soap_cancel(std::string key, std::string value) {
    post(m_main_object, "MAIN", [this, key = std::move(key), value = std::move(value)] { m_main->soap_cancel(key, value); });
}

void ServiceBus::soap_recovered(std::vector<std::string> keys) {
    post(m_main_object, "MAIN", [this, keys = std::move(keys)] { m_main->soap_recovered(keys); });
}

void ServiceBus::soap_statistics_delta(std::string key, long long delta) {
    post(m_main_object, "MAIN", [this, key = std::move(key), delta] { m_main->soap_statistics_delta(key, delta); });
}

void ServiceBus::soap_statistics_set(std::string key, long long value) {
    post(m_main_object, "MAIN", [this, key = std::move(key), value] { m_main->soap_statistics_set(key, value); });
}

// The returned callback may be called from any worker thread; each call posts one stop_progress to
// the main thread with this worker's name and the list as given.
StopReport ServiceBus::stop_report(std::string worker) {
    return [this, worker = std::move(worker)](std::vector<std::string> unfinished) {
        post(m_main_object, "MAIN",
             [this, worker, unfinished = std::move(unfinished)] { m_main->stop_progress(worker, unfinished); });
    };
}

// --- to the COMM thread

void ServiceBus::setioport(PortConfiguration config) {
    // The lock is held only while the call is enqueued, since post never runs the worker. With no
    // COMM worker attached, the configuration is dropped.
    std::lock_guard lock(m_mutex);
    CommWorker* comm = m_comm;
    post(comm, "COMM", [comm, config = std::move(config)] { comm->setioport(config); });
}

void ServiceBus::stop_sending() {
    std::lock_guard lock(m_mutex);
    CommWorker* comm = m_comm;
    StopReport report = stop_report("COMM");
    // With no COMM thread, an empty report goes out at once, so the main thread's stop still sees
    // "COMM" as done.
    if (!comm) {
        report({});
        return;
    }
    post(comm, "COMM", [comm, report = std::move(report)] { comm->stop_sending(report); });
}

void ServiceBus::hold_reception(bool hold) {
    std::lock_guard lock(m_mutex);
    CommWorker* comm = m_comm;
    Pop3Worker* pop3 = m_pop3;
    // Both pointers come from one locked read; if either worker is detached, only its own post is
    // dropped.
    post(comm, "COMM", [comm, hold] { comm->hold_reception(hold); });
    post(pop3, "POP3", [pop3, hold] { pop3->hold_reception(hold); });
}

void ServiceBus::push_sms(OutgoingRequest request) {
    // The journal is written before m_mutex is taken, so the bus lock is not held during the
    // write.
    request = keep_outgoing(std::move(request));
    std::lock_guard lock(m_mutex);
    CommWorker* comm = m_comm;
    // Without a COMM worker the request is neither posted nor counted in the backlog.
    if (!comm) return;
    // The count is sms_parts(request): a 400-character text counts four. The returned token lives
    // in the lambda, so the message stays counted until the lambda is destroyed. That happens
    // after comm->push_sms has returned, or when the post is dropped with its target. By then the
    // worker's own set_queued count has taken over.
    auto counted = m_backlog->in_transit(sms_parts(request));
    post(comm, "COMM", [comm, request = std::move(request), counted = std::move(counted)] { comm->push_sms(request); });
}

void ServiceBus::cancel_by_key(std::string key, std::string value) {
    std::lock_guard lock(m_mutex);
    CommWorker* comm = m_comm;
    post(comm, "COMM", [comm, key = std::move(key), value = std::move(value)] { comm->cancel_by_key(key, value); });
}

// --- to the DB thread

void ServiceBus::incoming_sms_db(IncomingRecord record) {
    std::lock_guard lock(m_mutex);
    DbWorker* db = m_db;
    post(db, "DB", [db, record = std::move(record)] { db->incoming_sms(record); });
}

void ServiceBus::confirm_sent(OutgoingRequest request, SendStatus status) {
    std::lock_guard lock(m_mutex);
    DbWorker* db = m_db;
    post(db, "DB", [db, request = std::move(request), status] { db->confirm_sent(request, status); });
}

void ServiceBus::modem_away(std::vector<OutgoingRequest> withdrawn) {
    std::lock_guard lock(m_mutex);
    DbWorker* db = m_db;
    post(db, "DB", [db, withdrawn = std::move(withdrawn)] { db->modem_away(withdrawn); });
}

void ServiceBus::modem_back() {
    std::lock_guard lock(m_mutex);
    DbWorker* db = m_db;
    post(db, "DB", [db] { db->modem_back(); });
}

// With no DB worker, done runs at once, in the caller's thread, with an error.
void ServiceBus::read_dvr(RulesLoad load, std::function<void(Status)> done) {
    std::lock_guard lock(m_mutex);
    DbWorker* db = m_db;
    if (!db) {
        done(make_error("the DB thread is not running"));
        return;
    }
    QObject* main_object = m_main_object;
    post_queued(
        db,
        [db, main_object, load = std::move(load), done = std::move(done)]() mutable {
            Status status = ok_status();
            // An exception from read_dvr becomes an error Status handed to done, instead of
            // reaching the BGERROR guard.
            try {
                status = db->read_dvr(load);
            } catch (const std::exception& e) {
                status = make_error(e.what());
            }
            // The callback goes back whole: made in the main thread, it is also destroyed there, never
            // here (what it holds need not be safe to release from this thread).
            post_queued(main_object, [done = std::move(done), status] { done(status); });
        });
}

void ServiceBus::stop_db_intake() {
    std::lock_guard lock(m_mutex);
    DbWorker* db = m_db;
    StopReport report = stop_report("DB");
    if (!db) {
        report({});
        return;
    }
    post(db, "DB", [db, report = std::move(report)] { db->stop_intake(report); });
}

void ServiceBus::finish_db_stop() {
    std::lock_guard lock(m_mutex);
    DbWorker* db = m_db;
    // stop_finished reaches the main thread only through this callback: it runs at once when no DB
    // worker is attached, otherwise through DbWorker::finish_stop.
    auto finished = [this] { post(m_main_object, "MAIN", [this] { m_main->stop_finished(); }); };
    if (!db) {
        finished();
        return;
    }
    post(db, "DB", [db, finished] { db->finish_stop(finished); });
}

void ServiceBus::queue_through_db(OutgoingRequest request, std::function<void(Status)> done) {
    DbWorker* db = nullptr;
    {
        // The lock covers only the read of m_db; done runs after it is released.
        std::lock_guard lock(m_mutex);
        db = m_db;
    }
    if (!db) {
        done(make_error("the DB thread is not running"));
        return;
    }
    QObject* main_object = m_main_object;
    post(db, "DB", [this, main_object, request = std::move(request), done = std::move(done)]() mutable {
        // push_sms runs here in the DB thread, so its journal write and backlog count happen
        // there. done is posted to the main thread only after push_sms has posted to COMM, so ok
        // means queued, not sent.
        push_sms(request);
        post_queued(main_object, [done = std::move(done)] { done(ok_status()); });
    });
}

// --- to the POP3 thread

void ServiceBus::set_parameters(PortConfiguration config) {
    std::lock_guard lock(m_mutex);
    Pop3Worker* pop3 = m_pop3;
    post(pop3, "POP3", [pop3, config = std::move(config)] { pop3->set_parameters(config); });
}

void ServiceBus::stop_pop3() {
    std::lock_guard lock(m_mutex);
    Pop3Worker* pop3 = m_pop3;
    StopReport report = stop_report("POP3");
    if (!pop3) {
        report({});
        return;
    }
    post(pop3, "POP3", [pop3, report = std::move(report)] {
        // An empty PortConfiguration (empty() is true) stands for the stop's parameters. report
        // runs after set_parameters has returned in the POP3 thread.
        pop3->set_parameters(PortConfiguration{});
        report({});
    });
}

// --- to the web server

void ServiceBus::incoming_sms_web(const IncomingRecord& record) {
    // These web calls run synchronously in the caller's thread. The shared_ptr copy keeps the
    // worker alive for the call even if detach_web runs meanwhile.
    if (auto w = web()) w->incoming_sms(record);
}

void ServiceBus::soap_confirm_web(const std::string& key, SendStatus status) {
    if (auto w = web()) w->soap_confirm(key, status);
}

void ServiceBus::soap_recovered_web(const std::vector<std::string>& keys) {
    if (auto w = web()) w->soap_recovered(keys);
}

void ServiceBus::soap_statistics_set_web(const std::string& key, long long value) {
    if (auto w = web()) w->soap_statistics_set(key, value);
}

} // namespace dovrel::service
