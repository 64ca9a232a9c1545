#include "service/registry_configuration.h"

#include "platform/port_paths.h"

#include <gtest/gtest.h>

using namespace dovrel;
using namespace dovrel::platform;
using namespace dovrel::service;

namespace {

class RegistryConfigurationTest : public testing::Test {
protected:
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

TEST_F(RegistryConfigurationTest, LastMessageIsStored) {
    EXPECT_TRUE(store_last_message(registry, port, "Port opened"));
    EXPECT_EQ(registry.read(Hive::local_machine, port_key(3), "lastMessage").value_or(""), "Port opened");
    auto identity = service_identity(port);
    EXPECT_EQ(identity.registry_path, "HKEY_LOCAL_MACHINE\\Software\\Brannick\\Dovrel\\COM3");
}
