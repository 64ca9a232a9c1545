/*
 * Rewrites or removes every installed dovrel service and autostart entry. upgrade_installation
 * points each machine service named dovrel.COM* at the given executable in -MODE=NTSVC, and each
 * dovrel.* autostart entry at it in -MODE=DS, taking the port from the entry's name.
 * uninstall_installation stops and removes the same services and removes the autostart entries.
 * Every single failure is ignored, so one bad entry does not keep the rest from being handled.
 */
#include "service/hosts/install_modes.h"

#include <filesystem>

namespace dovrel::service {

namespace {

// The port of "dovrel.COM1": the second of the name's dot-separated parts.
std::string port_of_name(const std::string& name) {
    // A name without a dot gives an empty port; "dovrel.COM1" gives "COM1", and so does
    // "dovrel.COM1.x".
    auto dot = name.find('.');
    if (dot == std::string::npos) return {};
    std::string rest = name.substr(dot + 1);
    return rest.substr(0, rest.find('.'));
}

std::string running_executable() {
    std::error_code ec;
    // The running binary's path through the /proc link; an error gives an empty string.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

} // namespace

void upgrade_installation(platform::ServiceManager& services, const platform::Autostart& autostart,
                          const std::string& executable) {
    if (auto names = services.enumerate("dovrel.COM*")) {
        for (const auto& name : *names) {
            const std::string port = port_of_name(name);
            platform::ServiceChanges changes;
            changes.display_name = "Dovrel Reception Service on " + port;
            changes.command_line = std::vector<std::string>{executable, "-MODE=NTSVC", port};
            (void)services.configure(name, changes);
        }
    }
    for (const auto& name : autostart.names("dovrel.*")) {
        (void)autostart.write(name, {executable, "-MODE=DS", port_of_name(name)});
    }
}

void uninstall_installation(platform::ServiceManager& services, const platform::Autostart& autostart) {
    if (auto names = services.enumerate("dovrel.COM*")) {
        for (const auto& name : *names) {
            (void)services.stop(name);
            (void)services.remove(name);
        }
    }
    for (const auto& name : autostart.names("dovrel.*")) (void)autostart.remove(name);
}

int upgrade_main(int, char**, std::vector<std::string>) {
    auto services = platform::make_service_manager();
    upgrade_installation(*services, platform::Autostart(), running_executable());
    return 0;
}

int uninstall_main(int, char**, std::vector<std::string>) {
    auto services = platform::make_service_manager();
    uninstall_installation(*services, platform::Autostart());
    return 0;
}

} // namespace dovrel::service
