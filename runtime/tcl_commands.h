#pragma once
// The commands that the service's own scripts (e-mail format definitions, plugins) may call, each
// registered here once for every interpreter that offers it. Outside values reach them as arguments,
// never as script text.

#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <functional>

struct Tcl_Interp;

namespace dovrel {

using PushSmsFn = std::function<void(const OutgoingRequest&)>;

// LOG topic message: one line of the service log.
void register_log_command(Tcl_Interp* interp, LogFn log);

// push_sms recipient text ?-option value ...?: an outgoing message request in its list form (the
// options of OutgoingRequest); a malformed request is an error of the command.
void register_push_sms_command(Tcl_Interp* interp, PushSmsFn push);

} // namespace dovrel
