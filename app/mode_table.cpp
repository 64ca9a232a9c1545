#include "app/mode_table.h"

#include "editor/editor_main.h"
#include "help/viewer/help_viewer_main.h"
#include "service/hosts/desktop_host.h"
#include "service/hosts/install_modes.h"
#include "service/hosts/machine_service_host.h"
#include "service/hosts/send_utility.h"

namespace dovrel {

std::span<const RunMode> mode_table() {
    static const RunMode table[] = {
        {"-MODE=HELP", &help::help_viewer_main},  // help viewer: optional topic
        {"-MODE=DS", &service::desktop_service_main},// desktop service host: port name
        {"-MODE=NTSVC", &service::machine_service_main},  // service host under the service manager: port name
        {"-MODE=SEND", &service::send_utility_main},  // send utility: options, recipient, text
        {"-MODE=UPGRADE", &service::upgrade_main},// re-point installed services to this executable
        {"-MODE=UNINSTALL", &service::uninstall_main},// stop and delete installed services
        {nullptr, &editor::editor_main},  // rule editor: every argument (a single one is a rule file)
    };
    return table;
}

} // namespace dovrel
