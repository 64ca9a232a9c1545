#pragma once
// The interpreter of the e-mail format definitions: a full Tcl interpreter of the POP3 thread that
// holds the gates of the definitions file and tries them on each mail. It belongs to the thread that
// first uses it.

#include "gateways/pop3/mail_variables.h"
#include "runtime/interpreter.h"
#include "runtime/log_sink.h"
#include "runtime/result.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace dovrel::pop3 {

// Bounds on one evaluation (the definitions file, or one mail's translation); a definitions file runs
// with the service's rights, but a loop in it must not stop the mailbox for good.
struct EmfLimits {
    long commands = 10'000'000;
    std::chrono::milliseconds time = std::chrono::seconds(10);
};

struct EmfMessage {
    std::string sender;
    std::string text;
    std::optional<std::string> timestamp;  // only for messages of a multi-message result
};

// What the first gate that yielded gave.
struct EmfTranslation {
    std::string gate;
    bool multiple = false;  // the gate collected MMSGS (possibly none)
    std::vector<EmfMessage> messages;
};

class EmfInterpreter {
public:
    explicit EmfInterpreter(LogFn log, EmfLimits limits = {});
    ~EmfInterpreter();
    EmfInterpreter(const EmfInterpreter&) = delete;
    EmfInterpreter& operator=(const EmfInterpreter&) = delete;

    // A new interpreter with the language's commands (LOG included), then the definitions text at
    // global level. On an error the gates defined before it stay in force, and the error (with its line)
    // is returned.
    Status rebuild(const std::string& definitions);

    // Tries the gates in order. nullopt: no gate yielded. An error: the interpreter itself failed
    // (a limit was reached, or a gate left a result that is no list of messages).
    Result<std::optional<EmfTranslation>> translate(const MailVariables& mail);

    // True while the scripts have `after` events waiting; the owning thread then calls service_events.
    bool has_pending_events();
    // Runs the Tcl events that are due, under the limits.
    Status service_events();

private:
    // Runs eval (a Tcl evaluation returning its code) under the limits; the error text on failure.
    Status run_limited(const std::function<int()>& eval);
    Status ensure_interp();

    LogFn m_log;
    EmfLimits m_limits;
    InterpPtr m_interp;
};

} // namespace dovrel::pop3
