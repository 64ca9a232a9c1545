#pragma once
// The rule run engine. Each incoming message starts a run: the preset variables are filled and the
// loaded rule table is worked through one step at a time. The first step runs inside the call that
// brings the message; every later step is an idle task of the owning thread's Qt event loop, queued
// first in, first out, so concurrent runs interleave one step at a time and other events (new
// messages, timers, replies) are served between any two steps.
//
// The engine lives in the thread that owns it (the DB thread) and is driven by that thread's event
// loop; nothing here is thread-safe.

#include "rules/action_record.h"
#include "rules/action_registry.h"
#include "rules/rule_interpreters.h"
#include "rules/rule_variables.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace dovrel::rules {

class DatabaseSession;

using ActionList = std::vector<ActionRecord>;

// What the engine reaches outside itself; every member may be empty.
struct RuleEngineServices {
    LogFn log;
    // Hands an outgoing request to the COMM thread.
    std::function<void(const OutgoingRequest&)> push_sms;
    // The host's status display (tray tooltip).
    std::function<void(const std::string&)> show_status;
    // The incoming-message plugins; they see a copy of every record first.
    std::function<void(const IncomingRecord&)> plugins;
    // The local time stamp of a run's start; dovrel::now() when empty.
    std::function<std::string()> now;
    // Makes an outgoing request durable at once, before the run goes on (the outgoing journal).
    std::function<OutgoingRequest(OutgoingRequest)> keep_outgoing;
};

class RuleEngine : public QObject {
    Q_OBJECT

public:
    RuleEngine(RuleEngineServices services, ActionRegistry registry, ExpressionLimits limits = {},
               QObject* parent = nullptr);
    ~RuleEngine() override;

    // Replaces the rule table; runs in progress should have been cancelled first.
    void set_actions(std::shared_ptr<const ActionList> actions);
    const ActionList& actions() const { return *m_actions; }

    // incoming_sms: plugins, preset variables, the "Beginning with" line and the first step.
    // on_end, when given, runs once when this message's run has ended: at one of its ends, or when
    // cancel_all ends it; never when forget_run_ends came first.
    void incoming_sms(const IncomingRecord& record, std::function<void()> on_end = {});
    // The runs in progress will not end in this process (it is stopping): their on_end never runs.
    void forget_run_ends() { m_run_ends.clear(); }
    // A run begun and not yet ended: whose message it runs, and whether its end is recorded
    // (an on_end was given).
    struct RunInProgress {
        std::string peer;
        std::string text;
        bool recorded = false;
    };
    // By run number, oldest first.
    const std::map<std::uint64_t, RunInProgress>& runs_in_progress() const { return m_runs; }

    // Schedules the step at position of a run as an idle task; returns its sequence number.
    std::uint64_t schedule_step(RuleVariables variables, int position);
    // Schedules the step at position after delay (0 or less: at the next timer event).
    std::uint64_t schedule_step_after(RuleVariables variables, int position, std::chrono::milliseconds delay);
    // Cancels every scheduled step of every run (a re-read ends all runs in progress).
    void cancel_all();
    // nexecm_pending: scheduled steps not yet started.
    size_t pending_count() const { return m_pending.size(); }
    // Counts calls of cancel_all; a continuation that waited outside the engine (an HTTP reply)
    // can tell whether the rules were re-read meanwhile.
    std::uint64_t generation() const { return m_generation; }

    // What one second of a Sleep action lasts (tests shrink it).
    std::chrono::milliseconds second() const { return m_second; }
    void set_second(std::chrono::milliseconds second) { m_second = second; }

    // Services for the actions.
    void log(const std::string& topic, const std::string& text) const;
    const LogFn& log_fn() const { return m_log; }
    // push_sms of the DB thread: the request goes out at the next idle moment.
    void push_sms(const OutgoingRequest& request);
    void show_status(const std::string& text) const;
    RuleInterpreters& interpreters() { return m_interps; }
    DatabaseSession* database() const { return m_database; }
    void set_database(DatabaseSession* database) { m_database = database; }
    // plugin_settings: the settings-page dictionaries of the current port configuration.
    const tcl::DictEntries& port_settings() const { return m_port_settings; }
    void set_port_settings(tcl::DictEntries settings) { m_port_settings = std::move(settings); }

    // An action that ended its run itself (a Go To without target) says so here.
    void end_run() { finish_run(m_current_run); }

    // nexecm_onestep: runs the step at position of a run.
    void run_step(RuleVariables variables, int position);

Q_SIGNALS:
    // A run reached one of its ends: the last action, "no further", or a Go To without target.
    void run_ended();

private:
    struct Pending {
        RuleVariables variables;
        int position = 0;
        QTimer* timer = nullptr;
    };

    std::uint64_t add_pending(RuleVariables variables, int position);
    void post_idle_drain();
    void run_one_idle();
    void run_pending(std::uint64_t sequence);
    void log_changes(const RuleVariables& before, const RuleVariables& after) const;
    void finish_run(std::uint64_t run);

    LogFn m_log;
    RuleEngineServices m_services;
    ActionRegistry m_registry;
    RuleInterpreters m_interps;
    std::shared_ptr<const ActionList> m_actions;
    std::map<std::uint64_t, Pending> m_pending;
    std::deque<std::uint64_t> m_idle;
    bool m_drain_posted = false;
    std::uint64_t m_sequence = 0;
    std::uint64_t m_generation = 0;
    std::chrono::milliseconds m_second{1000};
    DatabaseSession* m_database = nullptr;
    tcl::DictEntries m_port_settings;
    std::uint64_t m_last_run = 0;
    std::uint64_t m_current_run = 0;  // the run of the step in progress
    std::map<std::uint64_t, std::function<void()>> m_run_ends;
    std::map<std::uint64_t, RunInProgress> m_runs;
};

} // namespace dovrel::rules
