#include "app/mode_table.h"

#include "editor/editor_main.h"
#include "help/viewer/help_viewer_main.h"
#include "service/hosts/desktop_host.h"

namespace dovrel {

std::span<const RunMode> desktop_mode_table() {
    static const RunMode table[] = {
        {"-MODE=HELP", &help::help_viewer_main},  // help viewer: optional topic
        {"-MODE=DS", &service::desktop_service_main, true},// desktop service host: port name
        {nullptr, &editor::editor_main},  // rule editor: every argument (a single one is a rule file)
    };
    return table;
}

} // namespace dovrel
