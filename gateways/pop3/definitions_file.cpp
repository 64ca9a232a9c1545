#include "gateways/pop3/definitions_file.h"

#include "platform/base_dirs.h"

namespace dovrel::pop3 {

std::string definitions_path(platform::RunAs run_as) {
    if (run_as == platform::RunAs::machine) {
        return platform::machine_root() + "/" + definitions_file_name;
    }
    return platform::user_config_home() + "/dovrel/" + definitions_file_name;
}

} // namespace dovrel::pop3
