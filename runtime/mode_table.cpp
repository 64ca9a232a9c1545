#include "runtime/mode_table.h"

namespace dovrel {

std::span<const RunMode> mode_table() {
    // A null entry is a mode whose subsystem is not built yet.
    static const RunMode table[] = {
        {"-MODE=HELP", nullptr},       // help viewer: optional topic
        {"-MODE=DS", nullptr},         // desktop service host: port name
        {"-MODE=NTSVC", nullptr},      // service host under the service manager: port name
        {"-MODE=SEND", nullptr},       // send utility: options, recipient, text
        {"-MODE=UPGRADE", nullptr},    // re-point installed services to this executable
        {"-MODE=UNINSTALL", nullptr},  // stop and delete installed services
        {nullptr, nullptr},            // rule editor: every argument (a single one is a rule file)
    };
    return table;
}

} // namespace dovrel
