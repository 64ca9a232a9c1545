// Final result codes and the typed errors they become.

#include "gsm/at/at_error.h"

#include <gtest/gtest.h>

namespace dovrel::gsm {
namespace {

// One row per response line: whether it ends a command, whether it parses to an error, and the
// kind, code and text that error must carry; those three are compared only when an error is
// expected.
struct FinalCase {
    const char* name;
    const char* line;
    bool is_final;
    // Independent of is_final: "+Cms ERROR: 1" is not final yet still parses to an error.
    bool is_error;
    AtError::Kind kind;
    // -1 where no number follows the colon, as in the verbose "SIM PIN required" row.
    int code;
    const char* text;
};

class FinalResultTest : public testing::TestWithParam<FinalCase> {};

TEST_P(FinalResultTest, ClassifiesLine) {
    const auto& c = GetParam();
    EXPECT_EQ(is_final_result(c.line), c.is_final);
    auto error = parse_final_result(c.line);
    // ASSERT rather than EXPECT, so the dereferences below never run on an empty optional.
    ASSERT_EQ(error.has_value(), c.is_error);
    if (error) {
        EXPECT_EQ(error->kind, c.kind);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->text, c.text);
        // message() must give back the whole line, e.g. "+CME ERROR: 10", not only its text.
        EXPECT_EQ(error->message(), c.line);
    }
}

using K = AtError::Kind;
// Each case is named by its name field, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, FinalResultTest,
    testing::Values(
        // The success codes of V.250.
        FinalCase{"ok", "OK", true, false, K::Error, -1, ""},
        FinalCase{"connect_with_speed", "CONNECT 9600", true, false, K::Error, -1, ""},
        FinalCase{"no_carrier", "NO CARRIER", true, false, K::Error, -1, ""},
        FinalCase{"no_answer", "NO ANSWER", true, false, K::Error, -1, ""},
        FinalCase{"no_dialtone", "NO DIALTONE", true, false, K::Error, -1, ""},
        FinalCase{"plain_error", "ERROR", true, true, K::Error, -1, ""},
        // Numeric forms after AT+CMEE=1.
        FinalCase{"cms_numeric", "+CMS ERROR: 304", true, true, K::CmsError, 304, "304"},
        FinalCase{"cme_numeric", "+CME ERROR: 10", true, true, K::CmeError, 10, "10"},
        // Verbose form after AT+CMEE=2.
        FinalCase{"cme_verbose", "+CME ERROR: SIM PIN required", true, true, K::CmeError, -1, "SIM PIN required"},
        // A maker's own error family still ends the command.
        FinalCase{"maker_error", "+EXT ERROR: 5", true, true, K::OtherError, 5, "5"},
        // Data lines that merely look close.
        FinalCase{"cmgs_data", "+CMGS: 12", false, false, K::Error, -1, ""},
        FinalCase{"lower_case_letters", "+Cms ERROR: 1", false, true, K::Error, -1, ""},
        FinalCase{"okay_prefix_counts", "OKAY", true, false, K::Error, -1, ""},
        FinalCase{"garbage", "\x01\xff", false, false, K::Error, -1, ""},
        FinalCase{"truncated", "+CMS ERR", false, false, K::Error, -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::gsm
