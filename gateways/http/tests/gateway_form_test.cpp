/*
 * Checks the gateway form's field order and escaping for a set of requests. It also checks how the
 * sender's leading plus is stripped and when a port configuration enables the gateway. Each
 * parameter row sends one request through build_gateway_form and encode_form with fixed settings
 * and compares the complete body. origin explains the row when the comparison fails.
 */
#include "gateways/http/gateway_form.h"

#include <gtest/gtest.h>

namespace dovrel::gateways {
namespace {

// The "&" in the password and the "+" on the sender test escaping and plus removal in every row.
GatewaySettings settings() { return {"joe", "s3cret&x", "123", "+99123"}; }

struct FormCase {
    const char* name;
    const char* origin;
    OutgoingRequest request;
    std::string expected;  // the encoded body
};

class GatewayFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(GatewayFormTest, EncodesTheFieldsInOrder) {
    EXPECT_EQ(encode_form(build_gateway_form(GetParam().request, settings())), GetParam().expected)
        << GetParam().origin;
}

OutgoingRequest with_alert(OutgoingRequest request) {
    request.alert = true;
    return request;
}
OutgoingRequest with_sca(OutgoingRequest request) {
    request.sca = "+4412345";
    return request;
}

// The encoded user, password, api_id and from fields that every row starts with.
const std::string head = "user=joe&password=s3cret%26x&api_id=123&from=99123";

INSTANTIATE_TEST_SUITE_P(
    Rows, GatewayFormTest,
    ::testing::Values(
        FormCase{"recipient_punctuation", "recipient +99 (12) 34-5 keeps only digits",
                 make_request("+99 (12) 34-5", "Hi"), head + "&to=9912345&concat=10&text=Hi"},
        FormCase{"unicode_text", "Gruesse with umlaut and sharp s is sent as UTF-16 hex",
                 make_request("1", "Gr\xc3\xbc\xc3\x9f" "e"),
                 head + "&to=1&concat=10&unicode=1&text=0047007200FC00DF0065"},
        FormCase{"astral_text", "a character beyond the BMP gives its two surrogate code units",
                 make_request("1", "\xf0\x9f\x98\x80"), head + "&to=1&concat=10&unicode=1&text=D83DDE00"},
        FormCase{"line_feed", "an ASCII text with a line break stays text; LF becomes CR LF",
                 make_request("1", "a b\nc"), head + "&to=1&concat=10&text=a%20b%0d%0ac"},
        FormCase{"reserved_bytes", "form delimiters and the tilde rule",
                 make_request("1", "a=b&c+d~e_f.g-h/%"),
                 head + "&to=1&concat=10&text=a%3db%26c%2bd~e_f.g-h%2f%25"},
        FormCase{"flash", "-alert 1 adds msg_type after text", with_alert(make_request("1", "x")),
                 head + "&to=1&concat=10&text=x&msg_type=SMS_FLASH"},
        FormCase{"sca_not_sent", "-sca is a modem option only", with_sca(make_request("1", "x")),
                 head + "&to=1&concat=10&text=x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Index 3 is "from" in the gateway's field order.
TEST(GatewayFormTest, FromLosesOnlyOneLeadingPlus) {
    GatewaySettings s = settings();
    s.from = "++99";
    EXPECT_EQ(build_gateway_form(make_request("1", "x"), s)[3].second, "+99");
}

// An empty page text means the configuration has no x0ccgw page at all.
service::PortConfiguration config_with(std::string page) {
    service::PortConfiguration config;
    config.port = "COM1";
    if (!page.empty())
        config.pages.emplace_back("x0ccgw", std::move(page));
    return config;
}

TEST(GatewaySettingsTest, OnlyATrueUseDivertsToTheGateway) {
    EXPECT_FALSE(gateway_settings(config_with("")));
    // A false use, a non-boolean use and a missing use all leave the request to the modem.
    EXPECT_FALSE(gateway_settings(config_with("use 0 user joe")));
    EXPECT_FALSE(gateway_settings(config_with("use maybe user joe")));
    EXPECT_FALSE(gateway_settings(config_with("user joe")));
    // The page spells the keys passwd and apiid, and they land in password and api_id.
    const auto settings = gateway_settings(config_with("use yes user joe passwd pw apiid 7 from +1"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->user, "joe");
    EXPECT_EQ(settings->password, "pw");
    EXPECT_EQ(settings->api_id, "7");
    EXPECT_EQ(settings->from, "+1");
}

} // namespace
} // namespace dovrel::gateways
