// `show` once printed a rule file's database password to anyone who could read the file.

#include "tools/rulefile/connection_mask.h"

#include <gtest/gtest.h>

namespace dovrel::tools {
namespace {

struct MaskRow {
    const char* name;  // where the connection string comes from
    const char* connection;
    const char* shown;
};

class MaskPassword : public testing::TestWithParam<MaskRow> {};

TEST_P(MaskPassword, HidesOnlyThePassword) {
    EXPECT_EQ(mask_connection_password(GetParam().connection), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    ConnectionStrings, MaskPassword,
    testing::Values(
        // the README's PostgreSQL example
        MaskRow{"postgres_readme", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;Database=dovrel;Uid=dovrel;Pwd=secret",
                "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;Database=dovrel;Uid=dovrel;Pwd=********"},
        MaskRow{"password_word_any_case", "DSN=x;PASSWORD=GwSecret99;UID=u;", "DSN=x;PASSWORD=********;UID=u;"},
        MaskRow{"braced_with_semicolon_and_brace", "UID=u; pwd = {a;b}}c};DSN=x", "UID=u; pwd =********;DSN=x"},
        MaskRow{"quick_start_sqlite", "file:messages.sqlite", "file:messages.sqlite"},
        MaskRow{"unclosed_brace", "PWD={open", "PWD=********"},
        MaskRow{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::tools
