// The simulator's control language and the modem state it changes, without a client on the line.

#include "tools/modemsim/modem_sim.h"
#include "tools/modemsim/sim_control.h"

#include <gtest/gtest.h>

namespace dovrel::modemsim {
namespace {

using Lines = std::vector<std::string>;

class SimControlTest : public testing::Test {
protected:
    ModemSim sim;
    SimControl control{sim};
};

TEST_F(SimControlTest, StoresListsAndReportsMessages) {
    EXPECT_EQ(control.execute("store SM 0011AA"), (Lines{"index 1", "OK"}));
    EXPECT_EQ(control.execute("store SM 0022BB 1"), (Lines{"index 2", "OK"}));
    EXPECT_EQ(control.execute("messages SM"), (Lines{"1 0 0011AA", "2 1 0022BB", "OK"}));
    // Listing unread marks it read; the freed slot is reused first.
    EXPECT_EQ(sim.storage().list("SM", 0).size(), 1u);
    EXPECT_EQ(sim.storage().messages("SM")[0].stat, 1);
    ASSERT_TRUE(sim.storage().erase("SM", 1));
    EXPECT_EQ(control.execute("store SM 0033CC"), (Lines{"index 1", "OK"}));
}

TEST_F(SimControlTest, RefusesMalformedCommands) {
    for (const char* bad : {"store XX 00", "store SM", "store SM 00 x", "reply x AT OK", "reply 1 AT",
                            "silence maybe", "silence after-send 0", "silence after-send x", "inject", "storage",
                            "frobnicate"}) {
        auto out = control.execute(bad);
        ASSERT_EQ(out.size(), 1u) << bad;
        EXPECT_EQ(out[0].rfind("ERROR ", 0), 0u) << bad;
    }
}

TEST_F(SimControlTest, SetsSimStateAndQuits) {
    control.execute("pin 1234");
    EXPECT_EQ(sim.pin_state(), "SIM PIN");
    control.execute("pin none");
    EXPECT_EQ(sim.pin_state(), "READY");
    EXPECT_FALSE(control.quit_requested());
    EXPECT_EQ(control.execute("quit"), Lines{"OK"});
    EXPECT_TRUE(control.quit_requested());
}

TEST(SimStorageTest, TpduLengthSkipsTheSmscField) {
    EXPECT_EQ(tpdu_length("0001000791942143F5000005C8329BFD06"), 16);
    EXPECT_EQ(tpdu_length("07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07"), 30);
    EXPECT_EQ(tpdu_length(""), 0);
    EXPECT_EQ(tpdu_length("ZZ"), 0);
}

} // namespace
} // namespace dovrel::modemsim
