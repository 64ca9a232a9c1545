/*
 * Works the rule table for each incoming message: a run gets preset variables and a number, then
 * each step tests its action's condition, calls the registered handler, logs variable changes and
 * queues the next position. Queued steps live in m_pending under a sequence number, reached
 * through the FIFO m_idle (one step per posted event) or a single-shot timer. m_runs and
 * m_run_ends hold a run until finish_run or cancel_all ends it.
 */
#include "rules/rule_engine.h"

#include "rules/condition.h"
#include "rules/preset_variables.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <QTimer>

#include <exception>
#include <utility>

namespace dovrel::rules {

namespace {

constexpr const char* kAllTaken = "---All requested actions are taken---";

// A missing, empty or non-boolean value counts as false.
bool param_is_true(const ActionRecord& action, std::string_view key) {
    auto value = action.find(key);
    if (!value || value->empty()) return false;
    return tcl::get_boolean(*value).value_or(false);
}

} // namespace

// m_log is declared before m_services, so services.log is read here before services is moved away;
// null_log stands in when it is empty.
RuleEngine::RuleEngine(RuleEngineServices services, ActionRegistry registry, ExpressionLimits limits,
                       QObject* parent)
    : QObject(parent),
      m_log(services.log ? services.log : null_log()),
      m_services(std::move(services)),
      m_registry(std::move(registry)),
      m_interps(limits),
      m_actions(std::make_shared<ActionList>()) {}

RuleEngine::~RuleEngine() {
    // Runs cut off by the engine's end have not ended.
    forget_run_ends();
    // Because the ends were forgotten first, this stops timers and drops steps without calling any
    // on_end.
    cancel_all();
}

void RuleEngine::set_actions(std::shared_ptr<const ActionList> actions) {
    // A null table becomes an empty one, so run_step still has a list to read and ends the run at
    // position 0.
    m_actions = actions ? std::move(actions) : std::make_shared<ActionList>();
}

void RuleEngine::log(const std::string& topic, const std::string& text) const { m_log(topic, text); }

void RuleEngine::show_status(const std::string& text) const {
    if (m_services.show_status) m_services.show_status(text);
}

void RuleEngine::push_sms(const OutgoingRequest& request) {
    if (!m_services.push_sms) return;
    auto push = m_services.push_sms;
    // Durable now: the message's run may end (and its incoming record go) before the request leaves.
    OutgoingRequest kept = m_services.keep_outgoing ? m_services.keep_outgoing(request) : request;
    // The lambda holds its own copies of the push function and the request, and runs after the
    // caller has returned.
    QMetaObject::invokeMethod(this, [push, kept = std::move(kept)] { push(kept); }, Qt::QueuedConnection);
}

void RuleEngine::finish_run(std::uint64_t run) {
    m_runs.erase(run);
    Q_EMIT run_ended();
    auto found = m_run_ends.find(run);
    if (found == m_run_ends.end()) return;
    // Moved out and erased before it is called, so the callback runs at most once even if it
    // re-enters the engine.
    auto on_end = std::move(found->second);
    m_run_ends.erase(found);
    if (on_end) on_end();
}

void RuleEngine::incoming_sms(const IncomingRecord& record, std::function<void()> on_end) {
    if (m_services.plugins) {
        IncomingRecord copy = record;
        try {
            m_services.plugins(copy);
        } catch (const std::exception&) {
            // A plugin's failure never keeps a message from the rules.
        }
    }
    std::string stamp = m_services.now ? m_services.now() : dovrel::now();
    RuleVariables variables = nexecm_sms_properties(record, stamp, m_log);
    // Run numbers start at 1 and only rise, so m_runs lists the oldest run first.
    variables.set_run(++m_last_run);
    m_runs.emplace(variables.run(), RunInProgress{record.get("peer"), record.get("text"), bool(on_end)});
    if (on_end) m_run_ends.emplace(variables.run(), std::move(on_end));
    std::string line = "Beginning with ";
    for (const auto& [name, value] : variables.entries()) line += name + " = " + cutstr(value, 20) + "; ";
    log("ACTION", line);
    run_step(std::move(variables), 0);
}

std::uint64_t RuleEngine::add_pending(RuleVariables variables, int position) {
    std::uint64_t sequence = ++m_sequence;
    m_pending.emplace(sequence, Pending{std::move(variables), position, nullptr});
    return sequence;
}

std::uint64_t RuleEngine::schedule_step(RuleVariables variables, int position) {
    std::uint64_t sequence = add_pending(std::move(variables), position);
    m_idle.push_back(sequence);
    post_idle_drain();
    return sequence;
}

std::uint64_t RuleEngine::schedule_step_after(RuleVariables variables, int position,
                                              std::chrono::milliseconds delay) {
    std::uint64_t sequence = add_pending(std::move(variables), position);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // QTimer takes an int: a negative delay becomes 0, and one past 2147483647 ms (about 24.8
    // days) is cut to it.
    long long ms = std::clamp<long long>(delay.count(), 0, std::numeric_limits<int>::max());
    timer->setInterval(static_cast<int>(ms));
    connect(timer, &QTimer::timeout, this, [this, sequence] { run_pending(sequence); });
    m_pending[sequence].timer = timer;
    timer->start();
    return sequence;
}

void RuleEngine::cancel_all() {
    for (auto& [sequence, pending] : m_pending) {
        if (pending.timer) {
            pending.timer->stop();
            pending.timer->deleteLater();
        }
    }
    m_pending.clear();
    m_idle.clear();
    m_runs.clear();
    ++m_generation;
    // Every run in progress has ended with them.
    for (auto& [run, on_end] : std::exchange(m_run_ends, {})) {
        // m_run_ends was swapped empty before these calls, so an on_end that calls back into the
        // engine finds no ends left.
        if (on_end) on_end();
    }
}

void RuleEngine::post_idle_drain() {
    // At most one drain event is queued at a time, and none when no step waits.
    if (m_drain_posted || m_idle.empty()) return;
    m_drain_posted = true;
    // One step per posted event, so whatever was posted meanwhile is served between two steps.
    QMetaObject::invokeMethod(this, [this] { run_one_idle(); }, Qt::QueuedConnection);
}

void RuleEngine::run_one_idle() {
    m_drain_posted = false;
    while (!m_idle.empty()) {
        std::uint64_t sequence = m_idle.front();
        m_idle.pop_front();
        // A sequence no longer in m_pending is skipped; the loop stops after the first step it
        // runs.
        if (m_pending.count(sequence)) {
            run_pending(sequence);
            break;
        }
    }
    post_idle_drain();
}

void RuleEngine::run_pending(std::uint64_t sequence) {
    auto it = m_pending.find(sequence);
    if (it == m_pending.end()) return;
    Pending pending = std::move(it->second);
    // Erased before the step runs, so pending_count no longer counts it and the step can schedule
    // new ones.
    m_pending.erase(it);
    // The timer is inside its own timeout signal here.
    if (pending.timer) pending.timer->deleteLater();
    run_step(std::move(pending.variables), pending.position);
}

void RuleEngine::log_changes(const RuleVariables& before, const RuleVariables& after) const {
    // Only added and changed variables are logged; one the action removed goes unmentioned.
    for (const auto& [name, value] : after.entries()) {
        const std::string* old = before.find(name);
        if (!old) {
            log("ACTION", "  Introduced [%" + name + "%] = " + cutstr(value));
        } else if (*old != value) {
            log("ACTION", "  Made [%" + name + "%] = " + cutstr(value));
        }
    }
}

void RuleEngine::run_step(RuleVariables variables, int position) {
    // The list stays alive for this step even if an action replaced it.
    std::shared_ptr<const ActionList> actions = m_actions;
    // A position outside the table, including the one just past the last action, ends the run.
    if (position < 0 || static_cast<size_t>(position) >= actions->size()) {
        log("ACTION", kAllTaken);
        finish_run(variables.run());
        return;
    }
    m_current_run = variables.run();
    const ActionRecord& action = (*actions)[static_cast<size_t>(position)];
    // Built by appending: GCC 12 at -O3 misreads "literal" + std::string (-Wrestrict).
    std::string line = "[";
    line += std::to_string(position + 1);
    line += "]: ";
    line += action.information;
    log("ACTION", line);
    const RuleVariables before = variables;

    bool holds = false;
    if (auto tested = testmatch(action, variables, m_interps)) {
        holds = *tested;
    } else {
        // A condition that fails to evaluate is logged and treated as false, so the step is
        // skipped.
        log("ACTION-ERROR", "Error when matching: " + tested.error());
    }
    if (!holds) {
        log("ACTION", "  Skipped due to the condition being false");
        schedule_step(std::move(variables), position + 1);
        return;
    }

    // Stays this error when no handler is registered for the type; a thrown exception also becomes
    // an error result.
    ActionResult result = make_error("invalid command name \"process_" + action.type + "\"");
    if (const ActionHandler* handler = m_registry.find(action.type)) {
        ActionCall call{*this, action, variables, position + 1};
        try {
            result = (*handler)(call);
        } catch (const std::exception& e) {
            result = make_error(e.what());
        }
    }
    // Continued: nothing is scheduled or logged here; the run goes on only through what the action
    // arranged.
    if (result.ok() && *result == ActionOutcome::Continued) return;
    if (!result) {
        // The error is stored in ERROR for later actions, and the run still moves on to the next
        // position.
        variables.set("ERROR", result.error());
        log("ACTION-ERROR", "  Action Error: " + result.error());
    } else {
        log_changes(before, variables);
        // edit:nofurther ends the run only after a Done outcome.
        if (*result == ActionOutcome::Done && param_is_true(action, "edit:nofurther")) {
            log("ACTION", "Further processing cancelled as requested");
            finish_run(variables.run());
            return;
        }
    }
    schedule_step(std::move(variables), position + 1);
}

} // namespace dovrel::rules
