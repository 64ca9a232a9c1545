/*
 * Exports the desktop module's entry with C linkage: runs the desktop mode table, and shows a
 * failure box.
 */
#include "app/failure_box.h"
#include "app/mode_table.h"
#include "app/module_entry.h"
#include "app/program.h"

extern "C" int dovrel_module_main(int argc, char** argv) {
    return dovrel::run_program(dovrel::desktop_mode_table(), argc, argv, &dovrel::show_failure);
}

extern "C" void dovrel_desktop_failure_box(const char* title, const char* text) {
    dovrel::show_failure_box(title, text);
}
