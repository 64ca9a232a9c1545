#include "rules/preset_variables.h"
#include "rules/variable_substitution.h"

#include <gtest/gtest.h>

namespace dovrel::rules {
namespace {

struct SubstRow {
    const char* name;
    const char* text;
    bool noq;
    const char* expected;
};

RuleVariables sample() {
    RuleVariables vars;
    vars.set("Sender", "+49123");
    vars.set("a b", "spaced");
    vars.set("q", "say \"hi\"");
    vars.set("ref", "[%Sender%]");
    return vars;
}

class Substitution : public testing::TestWithParam<SubstRow> {};

INSTANTIATE_TEST_SUITE_P(
    References, Substitution,
    testing::Values(SubstRow{"plain", "From [%Sender%]!", false, "From +49123!"},
                    SubstRow{"twice", "[%Sender%][%Sender%]", false, "+49123+49123"},
                    SubstRow{"name_with_blank", "[%a b%]", false, "spaced"},
                    SubstRow{"empty_name_is_no_reference", "[%%]", false, "[%%]"},
                    SubstRow{"lone_opener_stays", "50[% off", false, "50[% off"},
                    SubstRow{"quotes_doubled", "[%q%]", false, "say \"\"hi\"\""},
                    SubstRow{"quotes_kept_with_noq", "[%q%]", true, "say \"hi\""},
                    SubstRow{"values_not_scanned_again", "[%ref%]", false, "[%Sender%]"},
                    SubstRow{"opener_before_reference", "[%[%Sender%]", false, "[%+49123"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(Substitution, ReplacesReferences) {
    auto out = varsubst(GetParam().text, GetParam().noq, sample(), null_log());
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, GetParam().expected);
}

TEST(Substitution, UndefinedVariableIsLoggedAndFails) {
    std::vector<std::string> lines;
    LogFn log = [&](const std::string& topic, const std::string& text) { lines.push_back(topic + " " + text); };
    auto out = varsubst("x [%nosuch%] [%Sender%]", false, sample(), log);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(lines, (std::vector<std::string>{"ACTION-ERROR Undefined variable: [%nosuch%]"}));
}

IncomingRecord message(const std::string& text) {
    return IncomingRecord({{"text", text}, {"peer", "+49"}, {"timestamp", "26/01/02 10:00:00"}, {"smsc", "+4917"}});
}

TEST(PresetVariables, WordsAreTclListElements) {
    auto vars = nexecm_sms_properties(message("call {John Smith} 5"), "2026/01/02 10:00:01", null_log());
    EXPECT_EQ(*vars.find("word#0"), "call");
    EXPECT_EQ(*vars.find("word#1"), "John Smith");
    EXPECT_EQ(*vars.find("word#2"), "5");
    EXPECT_EQ(*vars.find("word#1-end"), "{John Smith} 5");
    EXPECT_EQ(*vars.find("Now"), "2026/01/02 10:00:01");
}

TEST(PresetVariables, MalformedListHasNoWords) {
    auto vars = nexecm_sms_properties(message("a {b"), "", null_log());
    EXPECT_EQ(*vars.find("word#0"), "");
    EXPECT_EQ(*vars.find("word#1-end"), "{b");
}

TEST(PresetVariables, OrderAndFurtherWords) {
    std::vector<std::string> lines;
    LogFn log = [&](const std::string& topic, const std::string& text) { lines.push_back(topic + "|" + text); };
    auto vars = nexecm_sms_properties(message("w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11"), "now", log);
    std::vector<std::string> names;
    for (const auto& [name, value] : vars.entries()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Sender", "Message", "Timestamp", "SenderSMSC", "Now", "word#0",
                                               "word#1", "word#2", "word#3", "word#4", "word#5", "word#6", "word#7",
                                               "word#8", "word#9", "word#1-end", "word#10", "word#11"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"STATUS|From +49: w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11",
                                               "SMS-IN|From +49: w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11"}));
}

} // namespace
} // namespace dovrel::rules
