#include "app/mode_table.h"

#include "service/hosts/machine_service_host.h"

namespace dovrel {

std::span<const RunMode> service_mode_table() {
    static const RunMode table[] = {
        // service host under the service manager: port name
        {service_module_switch, &service::machine_service_main, true},
    };
    return table;
}

} // namespace dovrel
