#include "app/program.h"

#include "platform/signal_hold.h"
#include "runtime/interpreter.h"
#include "runtime/kit_startup.h"
#include "runtime/tcl_qt_notifier.h"
#include "runtime/tcl_values.h"

#include <clocale>

namespace dovrel {

int run_program(std::span<const RunMode> table, int argc, char** argv, FailureFn show_failure) {
    open_missing_std_fds();
    install_panic_proc(show_failure);
    std::setlocale(LC_ALL, "C");
    // Before Tcl's first use, so that every thread's Tcl events go through the one notifier.
    install_tcl_qt_notifier();
    tcl::init_process(argv[0]);

    const ModeChoice choice = choose_run_mode(table, argc, argv);
    if (!choice.mode) {
        show_failure(startup_failure_title, std::string("no run mode for ") + (argc > 1 ? argv[1] : "no arguments"));
        return 1;
    }
    // Held since main's first line; only a service host catches them (and lets them through then).
    if (!choice.mode->catches_service_signals) platform::release_service_signals();

    if (auto kit = kit::start_kit(); !kit) {
        show_failure(startup_failure_title, kit.error());
        return 1;
    }
    if (auto interp = create_interpreter(); !interp) {
        show_failure(startup_failure_title, interp.error());
        return 1;
    }
    return run_mode(choice, argc, argv, show_failure);
}

} // namespace dovrel
