#include "web/server/web_config.h"

#include <gtest/gtest.h>

namespace dovrel::web {
namespace {

TEST(WebConfigFromPage, NoPageGivesTheDefaults) {
    auto config = web_config_from_page(std::nullopt);
    ASSERT_TRUE(config.ok());
    EXPECT_FALSE(config->enable);
    EXPECT_EQ(web_start_arguments(*config), "-port 8090 -ipaddr 127.0.0.1");
}

TEST(WebConfigFromPage, FieldsOfThePageReplaceTheDefaults) {
    auto config = web_config_from_page(tcl::DictEntries{{"enable", "yes"}, {"port", "8091"}, {"bind", "0.0.0.0"},
                                                        {"author", "ignored"}});
    ASSERT_TRUE(config.ok());
    EXPECT_TRUE(config->enable);
    EXPECT_EQ(web_start_arguments(*config), "-port 8091 -ipaddr 0.0.0.0");
}

TEST(WebConfigFromPage, EnableMustBeABoolean) {
    auto config = web_config_from_page(tcl::DictEntries{{"enable", "maybe"}});
    ASSERT_FALSE(config.ok());
    EXPECT_NE(config.error().find("expected boolean value"), std::string::npos) << config.error();
}

// Arguments are compared as text: a port written "08090" is another start argument than "8090".
struct DecideRow {
    const char* name;
    std::optional<std::string> running;
    WebConfig wanted;
    WebThreadAction action;
};

class DecideWebThread : public testing::TestWithParam<DecideRow> {};

TEST_P(DecideWebThread, ChoosesCreateKeepOrReplace) {
    EXPECT_EQ(decide_web_thread(GetParam().running, GetParam().wanted), GetParam().action);
}

INSTANTIATE_TEST_SUITE_P(
    SetConfigStep, DecideWebThread,
    testing::Values(
        DecideRow{"disabled_not_running", std::nullopt, {false, "8090", "127.0.0.1"}, WebThreadAction::None},
        DecideRow{"enabled_not_running", std::nullopt, {true, "8090", "127.0.0.1"}, WebThreadAction::Start},
        DecideRow{"unchanged_reread", "-port 8090 -ipaddr 127.0.0.1", {true, "8090", "127.0.0.1"},
                  WebThreadAction::Keep},
        DecideRow{"port_changed", "-port 8090 -ipaddr 127.0.0.1", {true, "8091", "127.0.0.1"},
                  WebThreadAction::Replace},
        DecideRow{"bind_changed", "-port 8090 -ipaddr 127.0.0.1", {true, "8090", "0.0.0.0"},
                  WebThreadAction::Replace},
        DecideRow{"port_text_differs", "-port 8090 -ipaddr 127.0.0.1", {true, "08090", "127.0.0.1"},
                  WebThreadAction::Replace},
        DecideRow{"switched_off", "-port 8090 -ipaddr 127.0.0.1", {false, "8090", "127.0.0.1"},
                  WebThreadAction::Stop}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParsePort, AcceptsOnlyTcpPortNumbers) {
    EXPECT_EQ(parse_port("8090").value_or(-1), 8090);
    EXPECT_EQ(parse_port("0").value_or(-1), 0);
    EXPECT_FALSE(parse_port("").ok());
    EXPECT_FALSE(parse_port("80a").ok());
    EXPECT_FALSE(parse_port("65536").ok());
    EXPECT_FALSE(parse_port("-1").ok());
}

} // namespace
} // namespace dovrel::web
