// Entry of the one executable. The service's modes run here; every other command line belongs to the
// desktop (the editor by default), which runs in the desktop module.

#include "app/desktop_module.h"
#include "app/mode_table.h"
#include "app/program.h"

int main(int argc, char** argv) {
    if (!dovrel::choose_run_mode(dovrel::service_mode_table(), argc, argv).mode) {
        return dovrel::run_desktop_module(argc, argv);
    }
    return dovrel::run_program(dovrel::service_mode_table(), argc, argv, &dovrel::show_service_failure);
}
