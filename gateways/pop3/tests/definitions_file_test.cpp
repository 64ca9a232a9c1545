/*
 * Checks that the definitions file is placed under DOVREL_ROOT for a machine process and under the
 * user's XDG config directory for a desktop one.
 */
#include "gateways/pop3/definitions_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace dovrel::pop3 {
namespace {

TEST(DefinitionsFile, PathPerKindOfProcess) {
    EXPECT_EQ(definitions_path(platform::RunAs::machine), std::string(getenv("DOVREL_ROOT")) + "/DovrelEMF.txt");
    EXPECT_EQ(definitions_path(platform::RunAs::desktop), std::string(getenv("XDG_CONFIG_HOME")) + "/dovrel/DovrelEMF.txt");
}

} // namespace
} // namespace dovrel::pop3
