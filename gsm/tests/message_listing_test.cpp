// Listing, decoding and deleting stored messages, against the modem simulator.

#include "gsm/tests/modem_fixture.h"

#include <QTimer>

#include <algorithm>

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

class ListingTest : public test::ModemFixture {
protected:
    // Stops the link once the modem has been given command (checked from inside the engine's wait).
    void stop_once_sent(const std::string& command) {
        m_watch.setInterval(5);
        QObject::connect(&m_watch, &QTimer::timeout, [this, command] {
            const Lines dialogue = sim.dialogue();
            if (std::find(dialogue.begin(), dialogue.end(), command) == dialogue.end()) return;
            m_watch.stop();
            engine.stop();
        });
        m_watch.start();
    }

    QTimer m_watch;
};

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

// Guards the stop at shutdown: a listing cut off before its final result was once taken as complete
// and its messages deleted from the SIM, though they never reached the rules.
TEST_F(ListingTest, StopDuringTheListingDeletesNothingAndHandsNothingOn) {
    ready();
    sim.control("store SM " + pdu1);
    sim.control("store SM " + pdu2);
    // The modem has sent the first message of its listing and is still busy with the rest.
    sim.control("reply 1 AT+CMGL=0 +CMGL: 1,0,,24|" + pdu1);
    stop_once_sent("AT+CMGL=0");
    auto records = ops.all_unread(true);
    ASSERT_TRUE(records.ok()) << records.error();
    EXPECT_TRUE(records->empty());
    for (const auto& line : sim.dialogue()) EXPECT_EQ(line.rfind("AT+CMGD", 0), std::string::npos) << line;
    EXPECT_EQ(sim.control("messages SM").size(), 2u);
}

// A stop between the deletes: what was deleted is handed on, what was not stays on the SIM unread
// by the rules, so the next start receives every message once.
TEST_F(ListingTest, StopDuringTheDeletesHandsOnOnlyWhatWasDeleted) {
    ready();
    sim.control("store SM " + pdu1);
    sim.control("store SM " + pdu2);
    sim.control("store SM " + pdu3);
    // The second delete gets no answer; the stop comes while it waits.
    sim.control("reply 1 AT+CMGD=2 -");
    stop_once_sent("AT+CMGD=2");
    auto records = ops.all_unread(true);
    ASSERT_TRUE(records.ok()) << records.error();
    // SM,2 may or may not be gone (the modem had its command): it is handed on rather than lost.
    EXPECT_EQ(ids(*records), (Lines{"SM,1", "SM,2"}));
    const Lines dialogue = sim.dialogue();
    EXPECT_EQ(std::count(dialogue.begin(), dialogue.end(), "AT+CMGD=3"), 0);
    auto left = sim.control("messages SM");
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.back().rfind("3 ", 0), 0u) << left.back();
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
