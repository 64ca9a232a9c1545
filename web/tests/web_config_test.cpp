/*
 * Checks the start-argument string built from WebSettings, whose defaults give port 8090 on
 * 127.0.0.1. Also checks that parse_port accepts only plain decimal numbers from 0 to 65535.
 */
#include "runtime/web_settings.h"
#include "web/server/web_config.h"

#include <gtest/gtest.h>

namespace dovrel::web {
namespace {

TEST(WebStartArguments, AreTheListTheCoreComparesWith) {
    EXPECT_EQ(WebSettings{}.arguments(), "-port 8090 -ipaddr 127.0.0.1");
    EXPECT_EQ((WebSettings{true, "8091", "0.0.0.0"}).arguments(), "-port 8091 -ipaddr 0.0.0.0");
}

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
