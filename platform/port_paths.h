#pragma once
// Port names and the files of each port, built in one place so that the editor, the service and the
// send utility always name the same key, files and folders.
//
// A port keeps its identity COM<n> (registry key, service name, spool base); its device is the port
// key's value "Device" when set, else /dev/ttyS<n-1>.

#include "platform/registry.h"
#include "runtime/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::platform {

// 0: a desktop process of the user (HKEY_CURRENT_USER); 1: a machine-wide service (HKEY_LOCAL_MACHINE).
enum class RunAs { desktop = 0, machine = 1 };

Result<RunAs> run_as_from_number(int number);
Hive hive_of(RunAs run_as);

// "Software\Brannick\Dovrel": product key in either hive.
inline constexpr std::string_view kProductKey = "Software\\Brannick\\Dovrel";

// The number of a port name: "COM1", "com1", "COM1:" and ":com1:" give 1. Refuses anything else,
// a number 0 or a leading zero ("COM01"), and numbers beyond 999.
Result<int> parse_port_name(std::string_view name);
// The canonical name "COM<n>".
std::string port_name(int number);

// The port key below the hive: "Software\Brannick\Dovrel\COM<n>".
std::string port_key(int number);

struct PortPaths {
    std::string spool_base;  // the stem of the port's files
    std::string rule_file;   // spool base + ".dvr": the active rules the service reads
    std::string log_file;    // spool base + ".log"
    std::string spool_dir;   // machine-wide only: the folder the send utility drops files into (ends "/")
};

// desktop: $XDG_DATA_HOME/Brannick/da4com<n>;
// machine: <machine root>/spool/sessionCOM<n>, spool folder <machine root>/spool/DOVREL.COM<n>/.
PortPaths port_paths(RunAs run_as, int number);

// <machine root>/spool: the folder of the machine-wide spool bases.
std::string machine_spool_root();

// The folder of the plugin files "<name>.app": <machine root>/Plugins for a machine-wide service,
// $XDG_DATA_HOME/Brannick/Plugins for a desktop one.
std::string plugins_folder(RunAs run_as);

// The value of a port's key that names its serial device.
inline constexpr std::string_view kDeviceValue = "Device";
// The serial device of a port: the port key's value kDeviceValue, else /dev/ttyS<n-1>.
std::string serial_device(const Registry& registry, RunAs run_as, int number);
// The device a port has when its key names none.
std::string default_serial_device(int number);

struct SerialPortEntry {
    std::string device;       // "/dev/ttyUSB0"
    std::string description;  // what the system tells about it (may be empty)
    std::string manufacturer;
};

// The serial ports present now, for the panel's list.
std::vector<SerialPortEntry> present_serial_ports();

} // namespace dovrel::platform
