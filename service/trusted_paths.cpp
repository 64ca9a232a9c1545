/*
 * Builds the list of paths a port's service relies on and checks each one with
 * platform::check_trusted_path, stopping at the first that fails. refusal_text turns that
 * failure's reason into the message an operator sees. The list depends on how the port runs: a
 * machine port adds the machine root, its registry and keys folders and the machine spool root,
 * and any other port adds its user config folder and desktop data folder. Every port then adds its
 * rule file, journal, .soapids file, plugins folder and POP3 definitions.
 */
#include "service/trusted_paths.h"

#include "gateways/pop3/definitions_file.h"
#include "platform/base_dirs.h"
#include "platform/desktop_data_folder.h"
#include "platform/port_paths.h"
#include "platform/trusted_file.h"

#include <vector>

namespace dovrel::service {

namespace {

// recursive goes to check_trusted_path as its second argument; it is set only for the registry,
// keys, user config folder and journal entries.
struct Checked {
    std::string path;
    bool recursive = false;
};

std::vector<Checked> paths_of(const PortLocation& port) {
    const platform::PortPaths paths = platform::port_paths(port.run_as, port.number);
    std::vector<Checked> checked;
    if (port.run_as == platform::RunAs::machine) {
        checked.push_back({platform::machine_root()});
        checked.push_back({platform::machine_root() + "/registry", true});
        checked.push_back({platform::machine_root() + "/keys", true});
        checked.push_back({platform::machine_spool_root()});
    } else {
        // The user's registry, keys and definitions; the spool bases and plugins.
        checked.push_back({platform::user_config_home() + "/dovrel", true});
        checked.push_back({platform::desktop_data_folder()});
    }
    checked.push_back({paths.rule_file});
    checked.push_back({paths.spool_base + ".journal", true});
    checked.push_back({paths.spool_base + ".soapids"});
    checked.push_back({platform::plugins_folder(port.run_as)});
    checked.push_back({pop3::definitions_path(port.run_as)});
    return checked;
}

} // namespace

Status check_port_paths(const PortLocation& port) {
    // Paths are checked in list order and the first failing Status is returned unchanged, so a
    // machine port's root is judged before anything beneath it.
    for (const Checked& item : paths_of(port)) {
        if (auto trusted = platform::check_trusted_path(item.path, item.recursive); !trusted) return trusted;
    }
    return ok_status();
}

// For example, why "/x is writable by others" gives "refusing to run: /x is writable by others
// (the service reads ...)".
std::string refusal_text(const std::string& why) {
    return "refusing to run: " + why +
           " (the service reads its settings, rules and journals from there and runs plugins from there with its "
           "rights: each folder above them and each of them must be owned by root or the service's user and not "
           "writable by group or others)";
}

} // namespace dovrel::service
