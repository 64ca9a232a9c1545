// Entry of every run mode of the one executable: standard channels, panic hook, C locale, the run
// mode chosen from the raw command line (before any Qt application object parses it), the archive
// mounted and the first interpreter initialised from it, then the mode.

#include "app/failure_box.h"
#include "app/mode_table.h"
#include "runtime/interpreter.h"
#include "runtime/kit_startup.h"
#include "runtime/startup.h"
#include "runtime/tcl_qt_notifier.h"

#include <tcl.h>

#include <clocale>

int main(int argc, char** argv) {
    dovrel::open_missing_std_fds();
    dovrel::install_panic_proc(&dovrel::show_failure);
    std::setlocale(LC_ALL, "C");
    // Before Tcl's first use, so that every thread's Tcl events go through the one notifier.
    dovrel::install_tcl_qt_notifier();
    Tcl_FindExecutable(argv[0]);

    const dovrel::ModeChoice choice = dovrel::choose_run_mode(dovrel::mode_table(), argc, argv);

    if (auto kit = dovrel::kit::start_kit(); !kit) {
        dovrel::show_failure(dovrel::startup_failure_title, kit.error());
        return 1;
    }
    if (auto interp = dovrel::create_interpreter(); !interp) {
        dovrel::show_failure(dovrel::startup_failure_title, interp.error());
        return 1;
    }
    return dovrel::run_mode(choice, argc, argv, &dovrel::show_failure);
}
