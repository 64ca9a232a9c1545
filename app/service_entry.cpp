/*
 * Exports the service module's entry: the shared start with the service mode table, reporting
 * failures without a window.
 */
#include "app/mode_table.h"
#include "app/module_entry.h"
#include "app/module_loader.h"
#include "app/program.h"

extern "C" int dovrel_module_main(int argc, char** argv) {
    return dovrel::run_program(dovrel::service_mode_table(), argc, argv, &dovrel::show_failure_without_window);
}
