// Listing, decoding and deleting stored messages, against the modem simulator.

#include "gsm/tests/modem_fixture.h"

namespace dovrel::gsm {
namespace {

using Lines = std::vector<std::string>;

// SMS-DELIVER PDUs as a network delivers them (the text differs in the last octet).
const std::string pdu1 = "0791947106004034040C9194710600403400009920211131350005C8329BFD01";
const std::string pdu2 = "0791947106004034040C9194710600403400009920211131350005C8329BFD02";
const std::string pdu3 = "0791947106004034040C9194710600403400009920211131350005C8329BFD03";
const std::string bad_pdu = "FF91947106004034040C9194710600403400009920211131350005C8329BFD04";

Lines ids(const std::vector<IncomingRecord>& records) {
    Lines out;
    for (const auto& r : records) {
        out.push_back(r.get("id"));
    }
    return out;
}

class ListingTest : public test::ModemFixture {};

TEST_F(ListingTest, ListsEveryStorageAndDeletesWhatItListed) {
    ready();
    sim.control("store SM " + pdu1);
    sim.control("store SM " + pdu2);
    sim.control("store ME " + pdu3);
    auto records = ops.all_unread(true);
    ASSERT_TRUE(records.ok()) << records.error();
    EXPECT_EQ(ids(*records), (Lines{"ME,1", "SM,1", "SM,2"}));
    EXPECT_EQ(records->at(1).get("raw"), pdu1);
    EXPECT_EQ(sim.dialogue(), (Lines{"AT+CPMS=?", "AT+CPMS=\"ME\",\"ME\"", "AT+CMGL=0", "AT+CMGD=1",
                                     "AT+CPMS=\"SM\",\"SM\"", "AT+CMGL=0", "AT+CMGD=1", "AT+CMGD=2"}));
    EXPECT_TRUE(sim.control("messages SM").empty());
    EXPECT_TRUE(sim.control("messages ME").empty());
}

TEST_F(ListingTest, ListedMessagesTurnReadAndStayWithoutDelete) {
    ready();
    sim.control("store SM " + pdu1);
    ASSERT_EQ(ops.all_unread(false).value().size(), 1u);
    EXPECT_TRUE(ops.all_unread(false).value().empty());  // the modem marked it read
    auto read = ops.all_read(true);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(ids(*read), Lines{"SM,1"});
    EXPECT_TRUE(sim.control("messages SM").empty());
}

TEST_F(ListingTest, SkipsCellBroadcastStorage) {
    ready();
    sim.control("storage BM");
    sim.control("cpms +CPMS: (\"BM\",\"SM\"),(\"SM\"),(\"SM\")");
    ASSERT_TRUE(ops.all_unread(true).ok());
    for (const auto& line : sim.dialogue()) {
        EXPECT_EQ(line.find("BM"), std::string::npos) << line;
    }
}

TEST_F(ListingTest, FallsBackToSelectingOneStorage) {
    ready();
    sim.control("cpms +CPMS: (\"SM\"),(\"SM\"),(\"SM\")");
    sim.control("reply 1 AT+CPMS=\"SM\",\"SM\" ERROR");
    sim.control("store SM " + pdu1);
    auto records = ops.all_unread(true);
    ASSERT_TRUE(records.ok());
    EXPECT_EQ(ids(*records), Lines{"SM,1"});
    EXPECT_EQ(sim.dialogue()[2], "AT+CPMS=\"SM\"");
}

TEST_F(ListingTest, FailingListingSkipsOnlyThatStorage) {
    ready();
    sim.control("store ME " + pdu1);
    sim.control("store SM " + pdu2);
    sim.control("reply 1 AT+CMGL=0 +CMS ERROR: 500");  // the first storage, ME
    auto records = ops.all_unread(true);
    ASSERT_TRUE(records.ok());
    EXPECT_EQ(ids(*records), Lines{"SM,1"});
    EXPECT_EQ(sim.control("messages ME").size(), 1u);  // nothing of ME deleted
}

TEST_F(ListingTest, FailingStorageQueryFailsTheListing) {
    ready();
    sim.control("reply 1 AT+CPMS=? ERROR");
    auto records = ops.all_unread(true);
    ASSERT_FALSE(records.ok());
    EXPECT_EQ(records.error(), "ERROR");
}

// Regression: one undecodable PDU failed its whole storage at every poll, so no message behind it
// was ever delivered.
TEST_F(ListingTest, UndecodablePduIsLoggedAndDeletedTheOthersDelivered) {
    ready();
    sim.control("store SM " + pdu1);
    sim.control("store SM " + bad_pdu);
    sim.control("store SM " + pdu3);
    auto records = ops.all_unread(true);
    ASSERT_TRUE(records.ok());
    EXPECT_EQ(ids(*records), (Lines{"SM,1", "SM,3"}));
    EXPECT_TRUE(hook.contains(bad_pdu));
    EXPECT_TRUE(sim.control("messages SM").empty());
}

// Regression: a header without an index reused the previous index, so the wrong slot was deleted.
TEST_F(ListingTest, HeaderWithoutIndexIsSkippedAndItsSlotKept) {
    ready();
    sim.control("cpms +CPMS: (\"SM\"),(\"SM\"),(\"SM\")");
    sim.control("store SM " + pdu1);
    sim.control("store SM " + pdu2);
    sim.control("store SM " + pdu3);
    sim.control("reply 1 AT+CMGL=0 +CMGL: 1,0,,24|" + pdu1 + "|+CMGL: ,0,,24|" + pdu2 + "|+CMGL: 3,0,,24|" + pdu3 + "|OK");
    auto records = ops.all_unread(true);
    ASSERT_TRUE(records.ok());
    EXPECT_EQ(ids(*records), (Lines{"SM,1", "SM,3"}));
    EXPECT_TRUE(hook.contains("header without index"));
    auto left = sim.control("messages SM");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].substr(0, 2), "2 ");
}

// Regression: a listing that timed out threw away the messages already received, which the modem
// had marked read, so they were never listed as unread again.
TEST_F(ListingTest, MessagesReceivedBeforeATimeoutAreKept) {
    ready();
    sim.control("cpms +CPMS: (\"SM\"),(\"SM\"),(\"SM\")");
    sim.control("store SM " + pdu1);
    sim.control("store SM " + pdu2);
    sim.control("reply 1 AT+CMGL=0 +CMGL: 1,0,,24|" + pdu1 + "|+CMGL: 2,0,,24");  // then silence
    auto records = ops.all_unread(true);
    ASSERT_TRUE(records.ok());
    EXPECT_EQ(ids(*records), Lines{"SM,1"});
    EXPECT_EQ(sim.dialogue().back(), "AT+CMGD=1");
    auto left = sim.control("messages SM");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].substr(0, 2), "2 ");
}

TEST_F(ListingTest, PortFailureKeepsWhatWasListedAndStops) {
    ready();
    sim.control("store ME " + pdu1);
    sim.control("store SM " + pdu2);
    QObject::connect(&sim.sim(), &modemsim::ModemSim::command_received, [this](const QString& line) {
        if (line == "AT+CMGD=1") {
            sim.sim().hang_up();  // the modem goes away after the first storage
        }
    });
    auto records = ops.all_unread(true);
    ASSERT_TRUE(records.ok());
    EXPECT_EQ(ids(*records), Lines{"ME,1"});
    EXPECT_TRUE(engine.port_failed());
    EXPECT_EQ(sim.dialogue().back(), "AT+CMGD=1");
}

} // namespace
} // namespace dovrel::gsm
