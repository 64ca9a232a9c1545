/*
 * Resolves the machine data root and the user config folder from the environment, with fixed
 * fallbacks when absolute_env returns empty.
 */
#include "platform/base_dirs.h"

namespace dovrel::platform {

std::string machine_root() {
    std::string root = runtime::absolute_env("DOVREL_ROOT");
    return root.empty() ? "/var/lib/dovrel" : root;
}

std::string user_config_home() {
    std::string dir = runtime::absolute_env("XDG_CONFIG_HOME");
    return dir.empty() ? home_dir() + "/.config" : dir;
}

} // namespace dovrel::platform
