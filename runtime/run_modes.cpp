/*
 * Picks the table row whose switch equals the first argument, else the default row, and runs its
 * entry function, turning any escaped exception into a shown failure and exit code 1.
 */
#include "runtime/run_modes.h"

#include "runtime/startup.h"

#include <cstring>
#include <exception>

namespace dovrel {

ModeChoice choose_run_mode(std::span<const RunMode> table, int argc, char** argv) {
    ModeChoice choice;
    const char* first = argc > 1 ? argv[1] : "";
    // With duplicate switches the first row wins; without arguments first is empty.
    for (const auto& row : table) {
        if (row.switch_text && std::strcmp(row.switch_text, first) == 0) {
            choice.mode = &row;
            for (int i = 2; i < argc; ++i) choice.args.emplace_back(argv[i]);
            return choice;
        }
    }
    // With several null rows the last one is chosen; with none the mode stays null.
    for (const auto& row : table) {
        if (!row.switch_text) choice.mode = &row;
    }
    for (int i = 1; i < argc; ++i) choice.args.emplace_back(argv[i]);
    return choice;
}

int run_mode(const ModeChoice& choice, int argc, char** argv,
             void (*show_failure)(const std::string& title, const std::string& text)) {
    // The name appears only in the message for an exception that is not a std::exception.
    const std::string name = choice.mode->switch_text ? choice.mode->switch_text : "editor";
    try {
        return choice.mode->main(argc, argv, choice.args);
    } catch (const std::exception& e) {
        show_failure(startup_script_error_title, cut_error_text(e.what()));
    } catch (...) {
        show_failure(startup_script_error_title, "run mode " + name + " failed");
    }
    return 1;
}

} // namespace dovrel
