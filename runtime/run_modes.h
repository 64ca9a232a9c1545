#pragma once
// Run-mode dispatch: the first command-line argument picks the role of the one executable. The
// switch is compared exactly with the whole argument ("-mode=ds" is no switch). A switch's mode gets
// the arguments after the switch; the default mode (the editor) gets every argument.
//
// The executable's tables (app/service_modes.cpp and app/desktop_modes.cpp) hold one row per mode;
// a subsystem plugs its mode in by putting its entry function in its row:
//     {"-MODE=SEND", &service::send_utility_main},
// Every row has its entry function. A table with a default row always chooses a mode; one without
// leaves the choice's mode null when no switch matches.

#include <span>
#include <string>
#include <vector>

namespace dovrel {

struct RunMode {
    const char* switch_text;  // null for the default mode (no or any other first argument)
    // argc/argv: the raw command line (for the Qt application object); args: the mode's arguments.
    int (*main)(int argc, char** argv, std::vector<std::string> args);
    // A service host catches SIGTERM and SIGHUP itself, so they stay held until its handlers stand;
    // every other mode runs with them let through.
    bool catches_service_signals = false;
};

struct ModeChoice {
    const RunMode* mode = nullptr;  // the default row (or null, without one) when no switch matched
    std::vector<std::string> args;
};

ModeChoice choose_run_mode(std::span<const RunMode> table, int argc, char** argv);

// Runs the chosen mode. A mode that throws at its top level is reported through show_failure with
// the startup-script title and gives exit code 1.
int run_mode(const ModeChoice& choice, int argc, char** argv,
             void (*show_failure)(const std::string& title, const std::string& text));

} // namespace dovrel
