/*
 * Runs the e-mail format definitions in a Tcl interpreter and uses their gates to turn one mail
 * into sender and message pairs. rebuild creates a fresh interpreter, registers LOG, loads the
 * language commands and then evaluates the definitions text. translate passes the mail as one
 * dictionary to the script command translate, which tries each gate in ::emf::trial until one
 * yields, tags the result with the gate's name and returns it. parse_translation turns that
 * dictionary into an EmfTranslation. Every evaluation, `after` events included, goes through
 * run_limited, which bounds both the commands run and the wall time.
 */
#include "gateways/pop3/emf_interpreter.h"

#include "runtime/tcl_commands.h"
#include "runtime/tcl_obj.h"
#include "runtime/tcl_values.h"

#include <tcl.h>

namespace dovrel::pop3 {

namespace {

// The language's commands. The gate script of one trial runs in the frame of ::emf::trial, which
// holds nothing but the mail variables; the assigning commands act on their caller's frame.
constexpr const char* language_script = R"TCL(
set ::gatelist {}
set ::gatename {}
set ::tracing 0
namespace eval ::emf {}
proc bgerror {message} {
    LOG POP3 "Error in a background script of the e-mail format definitions: $message"
}

proc gate {name script} {
    lappend ::gatelist [list $name $script]
    return
}
proc clear {} {
    set ::gatelist {}
    return
}
proc debug {} {
    set ::tracing 1
    dlog "enabled for $::gatename"
}
proc dlog {message} {
    if {$::tracing} {
        LOG POP3 "DEBUG: $message"
    }
    return
}
# A term "n:name" or "n=name" as {n name}.
proc ::emf::term {term} {
    if {![regexp {^([^:=]*)[:=](.*)$} $term -> n name] || ![string is integer -strict $n]} {
        error "bad term \"$term\": should be number:name or number=name"
    }
    list $n $name
}
proc match {text re args} {
    set m [regexp -inline -- $re $text]
    if {[llength $m] == 0} {
        dlog "match ... against $re: failed"
        error "Not matched: $text against $re"
    }
    foreach term $args {
        lassign [::emf::term $term] n name
        set value [lindex $m $n]
        uplevel 1 [list set $name $value]
        dlog "match ... against $re: $name <- $value"
    }
    return
}
proc multimatch {text re args} {
    if {[llength $args] == 0} {
        error {wrong # args: should be "multimatch text regexp ?term ...? script"}
    }
    set script [lindex $args end]
    set step [expr {[lindex [regexp -about -- $re] 0] + 1}]
    set all [regexp -all -inline -line -- $re $text]
    if {[llength $all] == 0} {
        dlog "multimatch ... against $re: failed"
        error "Not matched: $text against $re"
    }
    dlog "matches = $all"
    for {set i 0} {$i < [llength $all]} {incr i $step} {
        set m [lrange $all $i [expr {$i + $step - 1}]]
        foreach term [lrange $args 0 end-1] {
            lassign [::emf::term $term] n name
            set value [lindex $m $n]
            uplevel 1 [list set $name $value]
            dlog "multimatch ... against $re: $name <- $value"
        }
        uplevel 1 $script
    }
    return
}
proc commit {} {
    upvar 1 Sender sender Message message Timestamp timestamp MMSGS mmsgs
    set one {}
    if {[info exists sender]} { dict set one Sender $sender }
    if {[info exists message]} { dict set one Message $message }
    if {[info exists timestamp]} { dict set one Timestamp $timestamp }
    if {[dict exists $one Sender] && [dict exists $one Message]} {
        lappend mmsgs $one
    }
    return
}
proc prepend {text name} {
    upvar 1 $name value
    set value $text$value
}
proc trim {name} {
    upvar 1 $name value
    set value [string trim $value]
    dlog "trim $name : result $value"
    return $value
}
proc translate {mailvars} {
    foreach g $::gatelist {
        lassign $g name script
        set ::gatename $name
        set ::tracing 0
        set result [try-translate $script $mailvars]
        if {[llength $result]} {
            dict set result SenderSMSC $name
            return $result
        }
    }
    return {}
}
proc try-translate {script mailvars} {
    set ::emf::script $script
    set ::emf::mail $mailvars
    if {[catch {::emf::trial} result] == 1} {
        return {}
    }
    return $result
}
proc ::emf::load_mail {} {
    dict for {name value} $::emf::mail {
        if {$name eq "attachment"} {
            uplevel 1 [list array set attachment $value]
        } else {
            uplevel 1 [list set $name $value]
        }
    }
}
proc ::emf::trial {} {
    ::emf::load_mail
    if {[catch {eval $::emf::script}] == 1} {
        return {}
    }
    if {[info exists MMSGS]} {
        return [list MMSGS $MMSGS]
    }
    if {[info exists Sender] && [info exists Message]} {
        return [list Sender $Sender Message $Message]
    }
    return {}
}
)TCL";

// Only TCL_ERROR gets the line number; other codes yield the bare result text.
std::string error_text(Tcl_Interp* interp, int code) {
    std::string text = Tcl_GetStringResult(interp);
    if (code == TCL_ERROR) {
        text += " (line " + std::to_string(Tcl_GetErrorLine(interp)) + ")";
    }
    return text;
}

// Linear search over the split entries; on a repeated key the first one wins, and a missing key
// becomes an error naming it.
Result<std::string> dict_value(const tcl::DictEntries& dict, const std::string& key) {
    for (const auto& [k, v] : dict) {
        if (k == key) return v;
    }
    return make_error("no " + key);
}

// Expects either {SenderSMSC gate MMSGS list} or {SenderSMSC gate Sender s Message m}, the shapes
// that translate and ::emf::trial return. MMSGS takes precedence, and its presence sets multiple
// even when the list is empty. A missing SenderSMSC leaves the gate name empty instead of failing.
Result<EmfTranslation> parse_translation(const std::string& result) {
    auto dict = tcl::split_dict(result);
    if (!dict) return make_error("translation result is no dictionary: " + dict.error());
    EmfTranslation translation;
    translation.gate = dict_value(*dict, "SenderSMSC").value_or("");
    if (auto list = dict_value(*dict, "MMSGS"); list) {
        translation.multiple = true;
        auto items = tcl::split_list(*list);
        if (!items) return make_error("MMSGS is no list: " + items.error());
        for (const auto& item : *items) {
            auto fields = tcl::split_dict(item);
            if (!fields) return make_error("a message of MMSGS is no dictionary: " + item);
            auto sender = dict_value(*fields, "Sender");
            auto text = dict_value(*fields, "Message");
            if (!sender || !text) return make_error("a message of MMSGS lacks Sender or Message: " + item);
            EmfMessage message{*sender, *text, std::nullopt};
            if (auto stamp = dict_value(*fields, "Timestamp"); stamp) message.timestamp = *stamp;
            translation.messages.push_back(std::move(message));
        }
        return translation;
    }
    auto sender = dict_value(*dict, "Sender");
    auto text = dict_value(*dict, "Message");
    if (!sender || !text) return make_error("translation result without Sender and Message");
    translation.messages.push_back({*sender, *text, std::nullopt});
    return translation;
}

} // namespace

EmfInterpreter::EmfInterpreter(LogFn log, EmfLimits limits) : m_log(std::move(log)), m_limits(limits) {}

EmfInterpreter::~EmfInterpreter() = default;

// Each call gets a full budget of its own, and the limits are switched off again afterwards, so
// later direct evaluations such as "after info" run unlimited.
Status EmfInterpreter::run_limited(const std::function<int()>& eval) {
    Tcl_Interp* interp = m_interp.get();
    // The command limit counts from the interpreter's creation: arm it relative to the count so far.
    long count = 0;
    // This probe runs before the limits are armed. If it fails, count stays 0 and the budget
    // counts from zero.
    if (Tcl_EvalEx(interp, "info cmdcount", -1, TCL_EVAL_GLOBAL) == TCL_OK) {
        Tcl_GetLongFromObj(nullptr, Tcl_GetObjResult(interp), &count);
    }
    const long budget = m_limits.commands;
    // The command limit takes an int. For example, count 1,500 with a budget of 10,000,000 sets
    // the limit to 10,001,500; a sum beyond 2^31-1 is capped there.
    Tcl_LimitSetCommands(interp, static_cast<int>(std::min<long>(count + budget, 0x7fffffffL)));
    Tcl_Time deadline;
    Tcl_GetTime(&deadline);
    const auto ms = m_limits.time.count();
    // A millisecond budget split into seconds and microseconds. For example, 2,500 ms adds 2 s and
    // 500,000 µs; if the current µs were 700,000 the sum becomes 1,200,000, which the carry below
    // turns into one more second and 200,000 µs.
    deadline.sec += static_cast<long>(ms / 1000);
    deadline.usec += static_cast<long>((ms % 1000) * 1000);
    if (deadline.usec >= 1000000) {
        deadline.sec += 1;
        deadline.usec -= 1000000;
    }
    Tcl_LimitSetTime(interp, &deadline);
    Tcl_LimitTypeSet(interp, TCL_LIMIT_COMMANDS | TCL_LIMIT_TIME);

    // The error text is taken before the limits are reset, while the interpreter's result still
    // holds the message of the failed evaluation.
    const int code = eval();
    const bool exceeded = Tcl_LimitExceeded(interp) != 0;
    // TCL_RETURN counts as success, so a top-level `return` in the definitions file does not fail
    // the load.
    const bool fine = code == TCL_OK || code == TCL_RETURN;
    std::string error = fine && !exceeded ? std::string() : error_text(interp, code);
    Tcl_LimitTypeReset(interp, TCL_LIMIT_COMMANDS | TCL_LIMIT_TIME);
    // A reached limit is reported as such even when the evaluation's own code looks fine.
    if (exceeded) return make_error("limit reached: " + error);
    if (!fine) return make_error(error);
    return ok_status();
}

Status EmfInterpreter::rebuild(const std::string& definitions) {
    // The old interpreter and all its gates go first, so a failed create leaves none at all and
    // ensure_interp will try again on the next translate.
    m_interp.reset();
    auto created = create_interpreter();
    if (!created) return make_error(created.error());
    m_interp = std::move(*created);
    Tcl_Interp* interp = m_interp.get();
    // LOG exists before the definitions run, so that a file may log while it loads.
    register_log_command(interp, m_log);
    // The language commands run unlimited; only the definitions text is bounded.
    if (Tcl_EvalEx(interp, language_script, -1, TCL_EVAL_GLOBAL) != TCL_OK) {
        return make_error(std::string("language commands: ") + Tcl_GetStringResult(interp));
    }
    // Evaluated as one compiled script: Tcl checks its limits inside compiled loops only.
    const tcl::ObjRef script(tcl::new_obj(definitions));
    // An error here still leaves the gates registered by the part of the file that ran before it.
    return run_limited([&] { return Tcl_EvalObjEx(interp, script.get(), TCL_EVAL_GLOBAL); });
}

Status EmfInterpreter::ensure_interp() {
    // With no interpreter yet, an empty definitions text gives one with no gates, so translate
    // yields nothing until rebuild loads a real file.
    if (m_interp) return ok_status();
    return rebuild("");
}

bool EmfInterpreter::has_pending_events() {
    if (!m_interp) return false;
    // "after info" lists the ids of pending `after` events; an empty list, or a failed call, means
    // nothing waits.
    if (Tcl_EvalEx(m_interp.get(), "after info", -1, TCL_EVAL_GLOBAL) != TCL_OK) return false;
    return *Tcl_GetStringResult(m_interp.get()) != '\0';
}

Status EmfInterpreter::service_events() {
    if (!m_interp) return ok_status();
    // Drains all due events without blocking. The whole drain shares one budget, so an `after`
    // handler that keeps rescheduling itself ends at the command or time limit.
    return run_limited([] {
        while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
        }
        return TCL_OK;
    });
}

Result<std::optional<EmfTranslation>> EmfInterpreter::translate(const MailVariables& mail) {
    if (auto status = ensure_interp(); !status) return make_error(status.error());
    Tcl_Interp* interp = m_interp.get();
    // The mail's values reach the interpreter as one dictionary argument, never as script text.
    Tcl_Obj* dict = Tcl_NewDictObj();
    // Names and values become separate Tcl objects, so braces or brackets in a subject are never
    // parsed as code.
    for (const auto& [name, value] : mail.entries()) Tcl_DictObjPut(nullptr, dict, tcl::new_obj(name), tcl::new_obj(value));
    auto status = run_limited([&] { return tcl::eval_words(interp, {tcl::new_obj("translate"), dict}); });
    if (!status) return make_error(status.error());
    const std::string result = Tcl_GetStringResult(interp);
    // translate returns an empty string when no gate yielded; that is "no translation", not an
    // error.
    if (result.empty()) return std::optional<EmfTranslation>();
    auto translation = parse_translation(result);
    if (!translation) return make_error(translation.error());
    return std::optional<EmfTranslation>(std::move(*translation));
}

} // namespace dovrel::pop3
