// The installation's rule-file key: where it is read, its default, and that a file written under it
// is readable only under it.

#include "platform/port_paths.h"
#include "platform/registry.h"
#include "rules/rule_file.h"
#include "rules/rule_file_key.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <optional>

namespace dovrel::rules {
namespace {

// One case: the test name, the value to store under RuleFileKey, and the key that rule_file_key is
// expected to return.
struct KeyRow {
    const char* name;
    std::optional<std::string> stored;  // nothing: the value is absent
    std::string expected;
};

class RuleFileKeyTest : public testing::TestWithParam<KeyRow> {};

// Writes the value to the local-machine hive under the product key, or deletes it when the row has
// none, then reads it back through rule_file_key.
TEST_P(RuleFileKeyTest, ReadsTheMachineSetting) {
    platform::Registry registry;
    const auto& row = GetParam();
    if (row.stored) {
        ASSERT_TRUE(registry.write(platform::Hive::local_machine, platform::kProductKey, "RuleFileKey", *row.stored).ok());
    } else {
        (void)registry.delete_value(platform::Hive::local_machine, platform::kProductKey, "RuleFileKey");
    }
    EXPECT_EQ(rule_file_key(registry), row.expected);
}

// An absent value and an empty one both give the same default key; any other value is used as it
// stands.
INSTANTIATE_TEST_SUITE_P(Rows, RuleFileKeyTest,
                         testing::Values(KeyRow{"absent_gives_the_default", std::nullopt, "rub q"},
                                         KeyRow{"empty_gives_the_default", std::string(), "rub q"},
                                         KeyRow{"set_is_used", std::string("k3y!x"), "k3y!x"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file written under a stored key reads back under that key, while fio_read with its default key
// either fails or yields some other connection line. The stored value is deleted again at the end.
TEST(RuleFileKey, AFileWrittenUnderTheSettingNeedsIt) {
    platform::Registry registry;
    ASSERT_TRUE(registry.write(platform::Hive::local_machine, platform::kProductKey, "RuleFileKey", "other").ok());
    const std::string path = test::make_scratch_subdir("key") + "/r.dvr";
    ASSERT_TRUE(fio_write(path, "DSN=x", {"mark {} {} {}"}, rule_file_key(registry)).ok());
    auto under_setting = fio_read(path, rule_file_key(registry));
    ASSERT_TRUE(under_setting.ok()) << under_setting.error();
    EXPECT_EQ(under_setting->at(1), "DSN=x");
    auto under_default = fio_read(path);
    // Either outcome passes: a failed read, or a read whose second line is not the connection.
    EXPECT_FALSE(under_default.ok() && under_default->at(1) == "DSN=x");
    (void)registry.delete_value(platform::Hive::local_machine, platform::kProductKey, "RuleFileKey");
}

} // namespace
} // namespace dovrel::rules
