/*
 * Binds LOG and push_sms to C++ callbacks: each registration moves the std::function onto the heap
 * as the command's client data, the command procs cast it back on every call, and Tcl calls
 * delete_function when the command or interpreter goes.
 */
#include "runtime/tcl_commands.h"

#include "runtime/tcl_obj.h"
#include "runtime/tcl_values.h"

#include <tcl.h>

#include <string>
#include <vector>

namespace dovrel {

namespace {

// Frees the callback when its command is deleted; Fn must be the type allocated at registration.
template <typename Fn>
void delete_function(ClientData data) {
    delete static_cast<Fn*>(data);
}

int log_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "topic message");
        return TCL_ERROR;
    }
    const auto& log = *static_cast<LogFn*>(data);
    // An empty LogFn makes LOG succeed and do nothing.
    if (log) log(tcl::to_string(objv[1]), tcl::to_string(objv[2]));
    return TCL_OK;
}

int push_sms_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "recipient text ?-option value ...?");
        return TCL_ERROR;
    }
    std::vector<std::string> words;
    for (int i = 1; i < objc; ++i) words.push_back(tcl::to_string(objv[i]));
    // The recipient, text and option words are joined into one Tcl list so from_list parses them
    // as one request, each word kept whole.
    auto request = OutgoingRequest::from_list(tcl::merge_list(words));
    if (!request) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(request.error().c_str(), -1));
        return TCL_ERROR;
    }
    const auto& push = *static_cast<PushSmsFn*>(data);
    // An empty PushSmsFn accepts a well-formed request and does nothing with it.
    if (push) push(*request);
    return TCL_OK;
}

} // namespace

void register_log_command(Tcl_Interp* interp, LogFn log) {
    Tcl_CreateObjCommand(interp, "LOG", &log_command, new LogFn(std::move(log)), &delete_function<LogFn>);
}

void register_push_sms_command(Tcl_Interp* interp, PushSmsFn push) {
    Tcl_CreateObjCommand(interp, "push_sms", &push_sms_command, new PushSmsFn(std::move(push)),
                         &delete_function<PushSmsFn>);
}

} // namespace dovrel
