/*
 * Queues an SMS for each phone-number target of a send-message action and reports the other
 * targets. process_rcpt substitutes the targets, the text and the service-center value, then reads
 * the targets as Tcl words. It hands each phone number, with the flash setting, to the engine
 * through push_sms. Targets that are not numbers, and "+" targets that names_a_recipient rejects,
 * are named together in one error after the numbers are queued.
 */
#include "rules/actions/send_message_action.h"

#include "rules/rule_engine.h"
#include "rules/variable_substitution.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <vector>

namespace dovrel::rules {

namespace {

// A "+" with no digit after it: a number whose digits are missing (often an empty value after the
// "+"), not a computer name.
bool is_number_without_digits(const std::string& target) {
    return target.starts_with('+') && !names_a_recipient(target);
}

} // namespace

ActionResult process_rcpt(ActionCall& call) {
    const LogFn& log = call.engine.log_fn();
    auto targets = varsubst(call.action.param("edit:send_to"), true, call.variables, log);
    if (!targets) return ActionOutcome::Skipped;
    auto text = varsubst(list_to_lines(call.action.param("edit:msg")), true, call.variables, log);
    if (!text) return ActionOutcome::Skipped;
    auto sca = varsubst(call.action.param("edit:send_via"), true, call.variables, log);
    if (!sca) return ActionOutcome::Skipped;
    const std::string flash_text = call.action.param("edit:flash");
    // An empty flash value counts as false; any other value must be a Tcl boolean, or the action
    // fails.
    auto flash = tcl::get_boolean(flash_text.empty() ? "0" : flash_text);
    if (!flash) return make_error(flash.error());
    auto words = tcl::split_list(*targets);
    if (!words) return make_error(words.error());
    // An empty list is logged and counts as done, not as an error.
    if (words->empty()) {
        log("ACTION", "  Nothing sent: the Send to list is empty");
        return ActionOutcome::Done;
    }

    std::vector<std::string> network_names;
    std::vector<std::string> numbers_without_digits;
    for (const auto& target : *words) {
        // Tested first, so such a target is reported as a number whatever is_phone_number says of
        // it.
        if (is_number_without_digits(target)) {
            numbers_without_digits.push_back(target);
            continue;
        }
        if (!is_phone_number(target)) {
            network_names.push_back(target);
            continue;
        }
        OutgoingRequest request = make_request(target, *text);
        request.alert = *flash;
        request.sca = *sca;
        call.engine.push_sms(request);
    }
    // Messages to computer or user names of a Windows network have no counterpart here; the
    // numbers above are still queued.
    std::string error;
    if (!network_names.empty()) {
        error = "Network messages are not supported on this system; not sent to " + tcl::merge_list(network_names);
    }
    // When both kinds are present, the two texts are joined by ". " into one error.
    if (!numbers_without_digits.empty()) {
        error += (error.empty() ? "" : ". ") + std::string("A number needs digits after its \"+\"; not sent to ") +
                 tcl::merge_list(numbers_without_digits);
    }
    if (!error.empty()) return make_error(error);
    return ActionOutcome::Done;
}

} // namespace dovrel::rules
