/*
 * Tests the values a PortConfiguration yields: a parameterized table for derive_main_settings, the
 * web settings' defaults, page values and errors, page keys parsed from registry value names, and
 * the Tcl list form. Each case builds its configuration through with_page, so only one page
 * differs between cases.
 */
#include "bus/port_configuration.h"

#include <gtest/gtest.h>

namespace port_configuration_test {

using namespace dovrel::service;

namespace {

PortConfiguration with_page(const std::string& key, const std::string& dict) {
    // Fixed port and default line parameters; ListForm expects that default to print as
    // "9600,n,8,1,none".
    PortConfiguration config{"COM1", std::string(dovrel::settings::kDefaultLineParameters), {}};
    config.pages.emplace_back(key, dict);
    return config;
}

} // namespace

// One row of the table. name becomes the test name through the instantiation's name generator, so
// each name must be unique and a valid gtest identifier.
struct MainCase {
    const char* name;
    const char* page;
    const char* dict;
    std::optional<std::int64_t> limit;
    bool menu_disabled;
    std::vector<std::string> suppress;
};

class MainSettingsTable : public testing::TestWithParam<MainCase> {};

TEST_P(MainSettingsTable, Derives) {
    const auto& c = GetParam();
    auto settings = derive_main_settings(with_page(c.page, c.dict));
    EXPECT_EQ(settings.log_size_limit, c.limit);
    EXPECT_EQ(settings.tray_menu_disabled, c.menu_disabled);
    EXPECT_EQ(settings.log_suppression, c.suppress);
}

// A page other than special or y0logfilt leaves every default. A non-boolean disablemenu ("maybe")
// falls back to false. suppress is split per line, trimmed and stripped of blanks: "\n
// <IO-SENSE>*\n*Port opened* \n" gives two patterns. A page that is no dictionary yields defaults.
INSTANTIATE_TEST_SUITE_P(
    Table, MainSettingsTable,
    testing::Values(MainCase{"NoPages", "other", "a 1", std::nullopt, false, {}},
                    MainCase{"Limit", "special", "lslimit 1000", 1000, false, {}},
                    MainCase{"LimitNotInteger", "special", "lslimit abc", std::nullopt, false, {}},
                    MainCase{"LimitEmpty", "special", "lslimit {}", std::nullopt, false, {}},
                    MainCase{"MenuYes", "special", "disablemenu yes", std::nullopt, true, {}},
                    MainCase{"MenuMaybe", "special", "disablemenu maybe", std::nullopt, false, {}},
                    MainCase{"SuppressTrimmedAndSplit", "y0logfilt", "suppress {\n <IO-SENSE>*\n*Port opened* \n}",
                             std::nullopt, false, {"<IO-SENSE>*", "*Port opened*"}},
                    MainCase{"SuppressBlank", "y0logfilt", "suppress {  }", std::nullopt, false, {}},
                    MainCase{"PageNoDict", "special", "{unbalanced", std::nullopt, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSettings, DefaultsAndPage) {
    // No pages: enable is false and the arguments use port 8090 and address 127.0.0.1.
    auto none = derive_web_settings(PortConfiguration{"COM1", "", {}});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->enable);
    EXPECT_EQ(none->arguments(), "-port 8090 -ipaddr 127.0.0.1");

    // The unknown key "other" is ignored; port and bind fill the arguments.
    auto page = derive_web_settings(with_page("w50soap", "enable 1 port 8091 bind 0.0.0.0 other x"));
    ASSERT_TRUE(page.ok());
    EXPECT_TRUE(page->enable);
    EXPECT_EQ(page->arguments(), "-port 8091 -ipaddr 0.0.0.0");

    // Unlike disablemenu, a non-boolean enable is an error, not a fallback.
    EXPECT_FALSE(derive_web_settings(with_page("w50soap", "enable perhaps")).ok());
    // Once read as an empty page: SOAP stayed off with no word why.
    auto unbalanced = derive_web_settings(with_page("w50soap", "enable 1 port {8090"));
    ASSERT_FALSE(unbalanced.ok());
    EXPECT_NE(unbalanced.error().find("not a valid dictionary"), std::string::npos) << unbalanced.error();
}

TEST(PortConfiguration, PageKeysFromValueNames) {
    EXPECT_EQ(page_key_of_value_name("Plugin.x0ccgw"), "x0ccgw");
    // Only the segment between "Plugin." and the next dot is the key.
    EXPECT_EQ(page_key_of_value_name("Plugin.special.v2"), "special");
    EXPECT_EQ(page_key_of_value_name("PortSettings"), std::nullopt);
}

TEST(PortConfiguration, ListForm) {
    auto config = with_page("special", "lslimit 10");
    EXPECT_EQ(config.to_list(), "COM1 9600,n,8,1,none {special {lslimit 10}}");
}

} // namespace port_configuration_test
