/*
 * Implements the tweak-variable action: process_sop reads the named variable, passes it to
 * tweak_value with the operation type, pattern and replacement, and stores the result under the
 * same name. tweak_value picks the operation by the ending of the type text, testing prefix,
 * string, regexp, pcase and owncase in that order; a type matching none of them leaves the value
 * unchanged. Regular expressions run through a thread-local Tcl interpreter created on first use.
 */
#include "rules/actions/tweak_action.h"

#include "runtime/interpreter.h"
#include "runtime/tcl_obj.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <tcl.h>

namespace dovrel::rules {

namespace {

std::string replace_prefix(const std::string& value, const std::string& pattern, const std::string& replacement) {
    // rfind at position 0 tests only for a leading match, e.g. value abcd, pattern ab and
    // replacement X give Xcd; without a match the value comes back unchanged.
    if (value.rfind(pattern, 0) != 0) return value;
    return replacement + value.substr(pattern.size());
}

// Replaces the first occurrence again and again, so that occurrences formed by a replacement with
// its neighbours go too. A replacement that holds the pattern would never end that way: then one
// left-to-right pass.
std::string replace_substring(const std::string& value, const std::string& pattern, const std::string& replacement) {
    // An empty pattern would be found at every position, so it changes nothing.
    if (pattern.empty()) return value;
    std::string out = value;
    if (replacement.find(pattern) != std::string::npos) {
        std::string pass;
        size_t from = 0;
        // Each search starts after the last replacement, so inserted text is not searched again.
        for (size_t at = out.find(pattern); at != std::string::npos; at = out.find(pattern, from)) {
            pass.append(out, from, at - from);
            pass += replacement;
            from = at + pattern.size();
        }
        pass.append(out, from);
        return pass;
    }
    // Each search restarts at the beginning of the changed text, e.g. value aab, pattern ab and
    // replacement b: aab becomes ab, then b.
    for (size_t at = out.find(pattern); at != std::string::npos; at = out.find(pattern)) {
        out.replace(at, pattern.size(), replacement);
    }
    return out;
}

// regsub -all through the thread's own interpreter, called with an argument vector (the pattern
// and the replacement are values, never script).
Result<std::string> replace_regexp(const std::string& value, const std::string& pattern,
                                   const std::string& replacement) {
    // One interpreter per thread, kept for the thread's life; a failed creation is returned and
    // tried again on the next call.
    thread_local InterpPtr interp;
    if (!interp) {
        auto created = create_interpreter();
        if (!created) return make_error(created.error());
        interp = std::move(*created);
    }
    // "--" ends the options, so a pattern beginning with "-" is not read as a switch.
    const int code = tcl::eval_words(interp.get(), {tcl::new_obj("regsub"), tcl::new_obj("-all"), tcl::new_obj("--"),
                                                    tcl::new_obj(pattern), tcl::new_obj(value), tcl::new_obj(replacement)});
    std::string result = tcl::to_string(Tcl_GetObjResult(interp.get()));
    // Resetting the result leaves the interpreter empty for the next call.
    Tcl_ResetResult(interp.get());
    if (code != TCL_OK) return make_error(std::move(result));
    return result;
}

std::string tcl_upper(const std::string& text) {
    tcl::ensure_process_init();
    std::string copy(text);
    // Tcl_UtfToUpper works in place on a NUL-terminated string and returns the new byte length,
    // which can be shorter than the input, so the buffer is cut to it.
    copy.push_back('\0');
    int length = Tcl_UtfToUpper(copy.data());
    copy.resize(static_cast<size_t>(length));
    return copy;
}

} // namespace

Result<std::string> tweak_value(const std::string& value, const std::string& twtype, const std::string& pattern,
                                const std::string& replacement) {
    if (twtype.ends_with("prefix")) return replace_prefix(value, pattern, replacement);
    if (twtype.ends_with("string")) return replace_substring(value, pattern, replacement);
    if (twtype.ends_with("regexp")) return replace_regexp(value, pattern, replacement);
    // pcase upper-cases and owncase lower-cases the value; pattern and replacement play no part in
    // either.
    if (twtype.ends_with("pcase")) return tcl_upper(value);
    if (twtype.ends_with("owncase")) return tcl_lower(value);
    return value;
}

ActionResult process_sop(ActionCall& call) {
    const std::string name = call.action.param("edit:varname");
    const std::string* value = call.variables.find(name);
    // A missing variable is an error of the action, not a skip.
    if (!value) return make_error("No such variable: " + name);
    auto changed = tweak_value(*value, call.action.param("edit:twtype"), call.action.param("edit:pattern"),
                               call.action.param("edit:replacement"));
    if (!changed) return make_error(changed.error());
    call.variables.set(name, std::move(*changed));
    return ActionOutcome::Done;
}

} // namespace dovrel::rules
