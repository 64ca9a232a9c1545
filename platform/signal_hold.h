#pragma once
// SIGTERM and SIGHUP wait (blocked) from the executable's first moment until a service process has
// its handlers: a stop or re-read sent right after the start would otherwise end the process by the
// default action. Every mode that catches no signals lets them through again before it runs.
// A wait of the start on something another process may hold (platform/lock_file.h) must still end
// at a stop: it asks here whether one came, held or caught.
// A library of its own, with nothing more: the executable links it for its start, and a send-utility
// call loads none of the service's libraries for it.

namespace dovrel::platform {

void hold_service_signals();
void release_service_signals();

// The service's SIGTERM handler notes the stop here (async-signal-safe); forgotten again when the
// handler goes.
void note_stop_request();
void forget_stop_request();
// A stop came: noted by the handler, or a SIGTERM still held since the start.
bool stop_requested();
// A SIGTERM held since the start, while nothing is installed to catch it, ends the process now by its
// default action, as it would have without the hold. Returns when there is none.
void end_if_stop_held();

} // namespace dovrel::platform
