/*
 * Builds service names from port names and chooses the service backend from the environment and
 * from whether systemd is running.
 */
#include "platform/service_manager.h"

#include "platform/direct_service_manager.h"
#include "platform/port_paths.h"
#include "platform/systemd_service_manager.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace dovrel::platform {

std::string service_name_for_port(int number) { return "dovrel." + port_name(number); }

std::unique_ptr<ServiceManager> make_service_manager() {
    const char* choice = std::getenv("DOVREL_SERVICE_MANAGER");
    const std::string chosen = choice ? choice : "";
    bool use_systemd = false;
    // Any value other than "systemd" or "direct", including none, falls through to detection.
    if (chosen == "systemd") {
        use_systemd = true;
    } else if (chosen != "direct") {
        const char* root = std::getenv("DOVREL_ROOT");
        // An empty DOVREL_ROOT counts as unset.
        use_systemd = ::access("/run/systemd/system", F_OK) == 0 && !(root && *root);
    }
    if (use_systemd) return std::make_unique<SystemdServiceManager>();
    return std::make_unique<DirectServiceManager>();
}

} // namespace dovrel::platform
