/*
 * Builds, from a port number and a RunAs, every name, registry key and file path of a port, so
 * that all callers derive them the same way. It also parses user-given port names back into
 * numbers. It picks a port's device from its registry value or falls back to the default, and
 * lists the serial ports present now through QSerialPortInfo.
 */
#include "platform/port_paths.h"

#include "platform/base_dirs.h"
#include "platform/desktop_data_folder.h"
#include "runtime/text.h"

#include <QSerialPortInfo>

namespace dovrel::platform {

Result<RunAs> run_as_from_number(int number) {
    if (number == 0) return RunAs::desktop;
    if (number == 1) return RunAs::machine;
    return make_error("bad run-as type " + std::to_string(number));
}

Hive hive_of(RunAs run_as) { return run_as == RunAs::desktop ? Hive::current_user : Hive::local_machine; }

Result<int> parse_port_name(std::string_view name) {
    const std::string original(name);
    while (!name.empty() && name.front() == ':') name.remove_prefix(1);
    while (!name.empty() && name.back() == ':') name.remove_suffix(1);
    const auto bad = [&] { return make_error("bad port name \"" + original + "\""); };
    // Once colons are trimmed, 4 to 6 characters means "com" plus 1 to 3 characters, which caps
    // numbers at 999; "com" is matched in any case. ":com12:" becomes "com12", which gives 12.
    if (name.size() < 4 || name.size() > 6 || ascii_lower(name.substr(0, 3)) != "com") return bad();
    const std::string_view digits = name.substr(3);
    // The digits are never empty here, since size is at least 4; a leading zero refuses "COM0",
    // "COM01" and the like.
    if (digits.front() == '0') return bad();
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return bad();
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string port_name(int number) { return "COM" + std::to_string(number); }

std::string port_key(int number) { return std::string(kProductKey) + "\\" + port_name(number); }

std::string machine_spool_root() { return machine_root() + "/spool"; }

std::string plugins_folder(RunAs run_as) {
    return run_as == RunAs::desktop ? desktop_data_folder() + "/Plugins" : machine_root() + "/Plugins";
}

PortPaths port_paths(RunAs run_as, int number) {
    PortPaths paths;
    if (run_as == RunAs::desktop) {
        // Desktop stems are lower case ("da4com3"), while machine stems keep "COM"
        // ("sessionCOM3").
        paths.spool_base = desktop_data_folder() + "/da4" + ascii_lower(port_name(number));
    } else {
        paths.spool_base = machine_spool_root() + "/session" + port_name(number);
        paths.spool_dir = machine_spool_root() + "/DOVREL." + port_name(number) + "/";
    }
    paths.rule_file = paths.spool_base + ".dvr";
    paths.log_file = paths.spool_base + ".log";
    return paths;
}

// Port numbers start at 1 and device numbers at 0: COM1 gives /dev/ttyS0.
std::string default_serial_device(int number) { return "/dev/ttyS" + std::to_string(number - 1); }

std::string serial_device(const Registry& registry, RunAs run_as, int number) {
    auto device = registry.read(hive_of(run_as), port_key(number), kDeviceValue);
    // A failed read, such as a missing key or value, and an empty value both fall back to the
    // default device.
    if (device.ok() && !device->empty()) return *device;
    return default_serial_device(number);
}

std::vector<SerialPortEntry> present_serial_ports() {
    std::vector<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.push_back({info.systemLocation().toStdString(), info.description().toStdString(),
                         info.manufacturer().toStdString()});
    }
    return ports;
}

} // namespace dovrel::platform
