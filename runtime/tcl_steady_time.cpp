/*
 * Replaces Tcl's time source with one anchored once to the wall clock and advanced only by the
 * steady clock, and gives interpreters clock commands that still read the wall clock directly.
 */
#include "runtime/tcl_steady_time.h"

#include <tcl.h>

#include <chrono>
#include <mutex>

namespace dovrel {

namespace {

using WallClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;

struct Anchor {
    WallClock::time_point wall = WallClock::now();
    SteadyClock::time_point steady = SteadyClock::now();
};

const Anchor& anchor() {
    // Both clocks are read together at the first call and never again.
    static const Anchor value;
    return value;
}

void set_time(Tcl_Time* time, std::chrono::microseconds since_epoch) {
    time->sec = static_cast<long>(since_epoch.count() / 1000000);
    time->usec = static_cast<long>(since_epoch.count() % 1000000);
}

void steady_time(Tcl_Time* time, ClientData) {
    // For example, an anchor at wall time 1000 s with 2.5 s of steady time since gives 1002.5 s,
    // stored as sec 1002 and usec 500000.
    const auto since_epoch = anchor().wall.time_since_epoch() + (SteadyClock::now() - anchor().steady);
    set_time(time, std::chrono::duration_cast<std::chrono::microseconds>(since_epoch));
}

// Tcl asks to turn its times into the system's before it waits: they are the same durations.
void unscaled(Tcl_Time*, ClientData) {}

template <typename Unit>
int wall_clock_command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // Only the command word itself is accepted; any argument is refused with Tcl's usual message.
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    // Unit picks the resolution; duration_cast truncates the count toward zero.
    const auto now = std::chrono::duration_cast<Unit>(WallClock::now().time_since_epoch());
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(now.count())));
    return TCL_OK;
}

} // namespace

void install_tcl_steady_time() {
    static std::once_flag once;
    std::call_once(once, [] {
        (void)anchor();
        // The anchor has already been fixed by the call just above, so Tcl's first time read does
        // not set it later.
        Tcl_SetTimeProc(&steady_time, &unscaled, nullptr);
    });
}

void register_wall_clock_commands(Tcl_Interp* interp) {
    // The commands that the `clock` ensemble runs for these subcommands.
    Tcl_CreateObjCommand(interp, "::tcl::clock::seconds", &wall_clock_command<std::chrono::seconds>, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::tcl::clock::milliseconds", &wall_clock_command<std::chrono::milliseconds>, nullptr,
                         nullptr);
    Tcl_CreateObjCommand(interp, "::tcl::clock::microseconds", &wall_clock_command<std::chrono::microseconds>, nullptr,
                         nullptr);
}

} // namespace dovrel
