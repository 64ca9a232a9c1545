#pragma once
// Tcl's own time (Tcl_GetTime: `after` deadlines, `clock clicks`, interpreter time limits) taken from
// a clock that never jumps: the wall clock at the first call plus the steady time since. Tcl computes
// an `after` deadline as "now + delay" and waits until "now" reaches it; with the wall clock, setting
// the clock back by an hour held every pending timer for that hour. Once per process, with the
// notifier that turns Tcl's timers into Qt timers (which are steady already).
//
// `clock seconds`, `clock milliseconds` and `clock microseconds` keep telling the wall clock: each
// interpreter gets its own commands for them (register_wall_clock_commands).

struct Tcl_Interp;

namespace dovrel {

void install_tcl_steady_time();

// Makes interp's `clock seconds`, `milliseconds` and `microseconds` read the wall clock.
void register_wall_clock_commands(Tcl_Interp* interp);

} // namespace dovrel
