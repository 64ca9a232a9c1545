/*
 * Checks no_proxy matching for exact hosts, domain suffixes, entries with ports, case and the "*"
 * wildcard.
 */
#include "gateways/http/environment_proxy.h"

#include <gtest/gtest.h>

namespace dovrel::gateways {
namespace {

TEST(EnvironmentProxyTest, NoProxyMatchesHostsAndDomainSuffixes) {
    const QStringList list{"localhost", ".example.com", "internal.net:8080"};
    EXPECT_TRUE(EnvironmentProxyFactory::bypassed("localhost", list));
    EXPECT_TRUE(EnvironmentProxyFactory::bypassed("api.example.com", list));
    // The host is lower-cased before comparison, and the leading dot of the entry is dropped, so
    // this is an exact match.
    EXPECT_TRUE(EnvironmentProxyFactory::bypassed("EXAMPLE.com", list));
    EXPECT_TRUE(EnvironmentProxyFactory::bypassed("a.internal.net", list));
    // Shares a suffix with the entry but lacks the separating dot.
    EXPECT_FALSE(EnvironmentProxyFactory::bypassed("badexample.com", list));
    EXPECT_FALSE(EnvironmentProxyFactory::bypassed("example.org", list));
    EXPECT_TRUE(EnvironmentProxyFactory::bypassed("anything", {"*"}));
}

} // namespace
} // namespace dovrel::gateways
