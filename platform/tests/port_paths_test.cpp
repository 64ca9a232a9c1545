/*
 * Checks how a port's number is read from the names users type, which files, folders and registry
 * key each run-as type gets for a port, how missing or relative environment variables fall back,
 * and how the serial device is found. Expected paths are built from XDG_DATA_HOME and DOVREL_ROOT
 * as they stand for the test run. So the tests hold wherever those variables point.
 */
#include "platform/base_dirs.h"
#include "platform/port_paths.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace port_paths_test {

using namespace dovrel::platform;

// One row per input text. A number of 0 means the parse must refuse. No accepted text gives 0,
// because "COM0" is itself refused.
struct PortNameRow {
    const char* name;
    const char* text;
    int number;  // 0: refused
};

class PortNameParse : public testing::TestWithParam<PortNameRow> {};

// Rows: the forms the command line, the send utility's -via option and the registry give.
TEST_P(PortNameParse, GivesTheNumberOrRefuses) {
    auto number = parse_port_name(GetParam().text);
    if (GetParam().number == 0) {
        EXPECT_FALSE(number.ok()) << *number;
    } else {
        ASSERT_TRUE(number.ok()) << number.error();
        EXPECT_EQ(*number, GetParam().number);
    }
}

// Accepted: "COM" in any case, then 1 to 999 with no leading zero, with optional colons at either
// end. Everything else is refused, including trailing text and path pieces. The lambda turns each
// row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Names, PortNameParse,
    testing::Values(PortNameRow{"service_command_line", "COM1", 1}, PortNameRow{"desktop_lower_case", "com12", 12},
                    PortNameRow{"send_via_with_colon", "COM3:", 3}, PortNameRow{"colons_both_ends", ":Com3:", 3},
                    PortNameRow{"largest", "COM999", 999}, PortNameRow{"too_large", "COM1000", 0},
                    PortNameRow{"zero", "COM0", 0}, PortNameRow{"leading_zero", "COM01", 0},
                    PortNameRow{"printer_port", "LPT1", 0}, PortNameRow{"no_number", "COM", 0},
                    PortNameRow{"trailing_garbage", "COM1x", 0}, PortNameRow{"path", "COM1/../x", 0},
                    PortNameRow{"empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Desktop files sit in the data home's Brannick folder as da4com<n>, and desktop has no spool
// folder (empty). Machine files sit under the root's spool folder as sessionCOM<n>, and its spool
// folder ends in a slash.
TEST(PortPaths, EachRunAsTypeHasItsFiles) {
    const std::string data = std::getenv("XDG_DATA_HOME");
    const std::string root = std::getenv("DOVREL_ROOT");
    const PortPaths desktop = port_paths(RunAs::desktop, 3);
    EXPECT_EQ(desktop.spool_base, data + "/Brannick/da4com3");
    EXPECT_EQ(desktop.rule_file, data + "/Brannick/da4com3.dvr");
    EXPECT_EQ(desktop.log_file, data + "/Brannick/da4com3.log");
    EXPECT_EQ(desktop.spool_dir, "");
    const PortPaths machine = port_paths(RunAs::machine, 3);
    EXPECT_EQ(machine.spool_base, root + "/spool/sessionCOM3");
    EXPECT_EQ(machine.rule_file, root + "/spool/sessionCOM3.dvr");
    EXPECT_EQ(machine.log_file, root + "/spool/sessionCOM3.log");
    EXPECT_EQ(machine.spool_dir, root + "/spool/DOVREL.COM3/");
    EXPECT_EQ(plugins_folder(RunAs::desktop), data + "/Brannick/Plugins");
    EXPECT_EQ(plugins_folder(RunAs::machine), root + "/Plugins");
    EXPECT_EQ(port_key(3), "Software\\Brannick\\Dovrel\\COM3");
    EXPECT_EQ(hive_of(RunAs::machine), Hive::local_machine);
    // 2 is not a number of any run-as type.
    EXPECT_FALSE(run_as_from_number(2).ok());
}

// A relative DOVREL_ROOT counts as unset. Each variable is put back afterwards, so later tests see
// the test run's values again.
TEST(PortPaths, RelativeOrMissingVariablesFallBack) {
    const std::string saved = std::getenv("DOVREL_ROOT");
    setenv("DOVREL_ROOT", "relative/root", 1);
    EXPECT_EQ(machine_root(), "/var/lib/dovrel");
    unsetenv("DOVREL_ROOT");
    EXPECT_EQ(machine_root(), "/var/lib/dovrel");
    setenv("DOVREL_ROOT", saved.c_str(), 1);
    const std::string saved_data = std::getenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(user_data_home(), std::string(std::getenv("HOME")) + "/.local/share");
    setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
}

// Without a Device value, the device number is the port number minus one: COM1 gives ttyS0 and
// COM12 gives ttyS11. A Device value under the port key, in the run-as type's hive, replaces it.
TEST(PortPaths, DeviceComesFromThePortKeyElseTtyS) {
    const Registry registry;
    EXPECT_EQ(serial_device(registry, RunAs::desktop, 1), "/dev/ttyS0");
    EXPECT_EQ(serial_device(registry, RunAs::desktop, 12), "/dev/ttyS11");
    ASSERT_TRUE(registry.write(Hive::current_user, port_key(12), "Device", "/dev/ttyUSB0").ok());
    EXPECT_EQ(serial_device(registry, RunAs::desktop, 12), "/dev/ttyUSB0");
    // The other hive's key is another port configuration.
    EXPECT_EQ(serial_device(registry, RunAs::machine, 12), "/dev/ttyS11");
}

// rfind with start 0 is a prefix test. Each listed device must start with "/dev/", and an empty
// list passes.
TEST(PortPaths, PresentPortsAreListed) {
    for (const auto& port : present_serial_ports()) EXPECT_EQ(port.device.rfind("/dev/", 0), 0u) << port.device;
}

} // namespace port_paths_test
