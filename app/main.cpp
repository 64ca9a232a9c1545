// Entry of the one executable. The tool modes run here; the service host and the desktop's modes
// run in their modules, loaded only for them.

#include "app/mode_table.h"
#include "app/module_entry.h"
#include "app/module_loader.h"
#include "app/program.h"
#include "platform/signal_hold.h"

#include <cstring>

namespace {

// A service started a moment ago may get its stop or re-read before it can catch them. The hold
// runs before the libraries' own initialisation, the earliest moment the program has.
void hold_signals_at_start(int, char**, char**) { dovrel::platform::hold_service_signals(); }

[[gnu::used, gnu::section(".preinit_array")]] void (*const hold_signals_entry)(int, char**, char**) =
    &hold_signals_at_start;

} // namespace

int main(int argc, char** argv) {
    using namespace dovrel;
    if (choose_run_mode(tool_mode_table(), argc, argv).mode) {
        return run_program(tool_mode_table(), argc, argv, &show_failure_without_window);
    }
    const bool service = argc > 1 && std::strcmp(argv[1], service_module_switch) == 0;
    return run_module(service ? service_module_file : desktop_module_file, argc, argv);
}
