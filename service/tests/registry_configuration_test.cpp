/*
 * Tests reading one port's configuration from the registry and storing its last message, all on
 * the machine-hive key of port 3, which the fixture deletes before each test so none sees
 * another's values. A missing key yields default line parameters, no pages and the rule file from
 * the port's paths. Present values are read as written, with plugin pages in registry order and
 * protected secrets unprotected. A key file that cannot be parsed is reported once through the log
 * callback and read as defaults.
 */
#include "service/registry_configuration.h"

#include "platform/base_dirs.h"
#include "platform/port_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace registry_configuration_test {

using namespace dovrel;
using namespace dovrel::platform;
using namespace dovrel::service;

namespace {

class RegistryConfigurationTest : public testing::Test {
protected:
    // The result is discarded because the key may not exist yet.
    void SetUp() override { (void)registry.delete_key(Hive::local_machine, port_key(3)); }
    Registry registry;
    DataProtection protection;
    PortLocation port{RunAs::machine, 3, "COM3"};
};

} // namespace

TEST_F(RegistryConfigurationTest, MissingKeyGivesDefaults) {
    auto read = read_port_configuration(registry, protection, port, null_log());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->config.line_parameters, "9600,n,8,1,none");
    EXPECT_TRUE(read->config.pages.empty());
    EXPECT_EQ(read->last_file, "");
    EXPECT_EQ(read->rule_file, port_paths(RunAs::machine, 3).rule_file);
}

TEST_F(RegistryConfigurationTest, PagesInRegistryOrderWithSecretsUnprotected) {
    const auto key = port_key(3);
    auto secret = protection.protect(ProtectionScope::machine, "s3cret");
    ASSERT_TRUE(secret.ok());
    ASSERT_TRUE(registry.write(Hive::local_machine, key, "PortSettings", "").ok());
    // The page name is the value name after the "Plugin." prefix; "Plugin.special.old" below shows
    // that it stops at the next dot.
    ASSERT_TRUE(registry.write(Hive::local_machine, key, "Plugin.x0ccgw", "user u passwd " + *secret).ok());
    ASSERT_TRUE(registry.write(Hive::local_machine, key, "LastFileName", "/home/u/a.dvr").ok());
    ASSERT_TRUE(registry.write(Hive::local_machine, key, "Plugin.special.old", "lslimit 5").ok());
    auto read = read_port_configuration(registry, protection, port, null_log());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->config.line_parameters, "");  // present but empty passes on as it is
    EXPECT_EQ(read->last_file, "/home/u/a.dvr");
    ASSERT_EQ(read->config.pages.size(), 2u);
    EXPECT_EQ(read->config.pages[0].first, "x0ccgw");
    EXPECT_EQ(read->config.field("x0ccgw", "passwd"), "s3cret");
    EXPECT_EQ(read->config.pages[1].first, "special");
}

// Guards against a damaged key file being taken silently for an empty key (the port then opened its
// default device with no word why).
TEST_F(RegistryConfigurationTest, DamagedKeyIsSaidInTheLog) {
    ASSERT_TRUE(registry.write(Hive::local_machine, port_key(3), "Device", "/dev/ttyUSB0").ok());
    int damaged = 0;
    // Damages the key by overwriting the .values file whose parent directory name contains "3".
    // The count check makes sure exactly one file matched, so the test cannot pass having damaged
    // nothing.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(machine_root() + "/registry")) {
        const auto path = entry.path();
        if (path.filename() == ".values" && path.parent_path().filename().string().find("3") != std::string::npos) {
            std::ofstream(path, std::ios::trunc) << "not a key file";
            ++damaged;
        }
    }
    ASSERT_EQ(damaged, 1);
    std::vector<std::string> lines;
    // The callback gathers each logged topic and text as one line, so the check below also proves
    // that exactly one line was logged.
    auto read = read_port_configuration(registry, protection, port,
                                        [&](const std::string& topic, const std::string& text) { lines.push_back(topic + " " + text); });
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read->config.pages.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot be read"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("default settings"), std::string::npos) << lines[0];
}

TEST_F(RegistryConfigurationTest, LastMessageIsStored) {
    EXPECT_TRUE(store_last_message(registry, port, "Port opened"));
    EXPECT_EQ(registry.read(Hive::local_machine, port_key(3), "lastMessage").value_or(""), "Port opened");
    auto identity = service_identity(port);
    // The path ends in the port name given in the PortLocation, COM3.
    EXPECT_EQ(identity.registry_path, "HKEY_LOCAL_MACHINE\\Software\\Brannick\\Dovrel\\COM3");
}

} // namespace registry_configuration_test
