#pragma once
// SIGTERM and SIGHUP wait (blocked) from the executable's first moment until a service process has
// its handlers: a stop or re-read sent right after the start would otherwise end the process by the
// default action. Every mode that catches no signals lets them through again before it runs.
// A library of its own, with nothing but these two: the executable links it for its start, and a
// send-utility call loads none of the service's libraries for it.

namespace dovrel::platform {

void hold_service_signals();
void release_service_signals();

} // namespace dovrel::platform
