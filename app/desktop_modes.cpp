#include "app/mode_table.h"

#include "app/window_start.h"
#include "editor/editor_main.h"
#include "help/viewer/help_viewer_main.h"
#include "service/hosts/desktop_host.h"

#include <utility>

namespace dovrel {

namespace {

int help_mode(int argc, char** argv, std::vector<std::string> args) {
    return run_with_windows(DisplayNeed::required, argc, argv,
                            [&args] { return help::help_viewer_main(std::move(args)); });
}

int desktop_service_mode(int argc, char** argv, std::vector<std::string> args) {
    // Not a port of ours: end quietly, as a second instance does, whatever the display.
    if (!service::desktop_port_number(args)) return 0;
    return run_with_windows(DisplayNeed::optional_offscreen, argc, argv,
                            [&args] { return service::desktop_service_main(std::move(args)); });
}

int editor_mode(int argc, char** argv, std::vector<std::string> args) {
    // A file for an editor that already runs needs no display here.
    if (editor::handed_to_running_editor(args)) return 0;
    return run_with_windows(DisplayNeed::required, argc, argv,
                            [&args] { return editor::editor_main(std::move(args)); });
}

} // namespace

std::span<const RunMode> desktop_mode_table() {
    static const RunMode table[] = {
        {"-MODE=HELP", &help_mode},                        // help viewer: optional topic
        {"-MODE=DS", &desktop_service_mode, true},         // desktop service host: port name
        {nullptr, &editor_mode},  // rule editor: every argument (a single one is a rule file)
    };
    return table;
}

} // namespace dovrel
