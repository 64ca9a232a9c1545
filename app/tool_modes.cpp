#include "app/mode_table.h"

#include "service/hosts/install_modes.h"
#include "service/hosts/send_utility.h"

namespace dovrel {

std::span<const RunMode> tool_mode_table() {
    static const RunMode table[] = {
        {"-MODE=SEND", &service::send_utility_main},  // send utility: options, recipient, text
        {"-MODE=UPGRADE", &service::upgrade_main},// re-point installed services to this executable
        {"-MODE=UNINSTALL", &service::uninstall_main},// stop and delete installed services
    };
    return table;
}

} // namespace dovrel
