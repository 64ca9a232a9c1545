// A peer started on a busy machine may take many seconds before it prints its port (a TLS peer
// generates its key first): it is waited for, not taken for one that did not start.

#include "testsupport/python_peer.h"

#include <gtest/gtest.h>

namespace dovrel::test {
namespace {

TEST(PythonPeerTest, APeerSlowToPrintItsPortIsWaitedFor) {
    PythonPeer peer("slow_start.py", {QStringLiteral("12")});
    EXPECT_GT(peer.port(), 0);
}

TEST(PythonPeerTest, APeerThatEndsWithoutAPortGivesNoPort) {
    PythonPeer peer("slow_start.py", {QStringLiteral("not-a-number")});
    EXPECT_EQ(peer.port(), 0);
}

} // namespace
} // namespace dovrel::test
