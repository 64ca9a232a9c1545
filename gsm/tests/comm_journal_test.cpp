// The COMM worker's journals on the modem simulator: a listed message is on disk before its AT+CMGD,
// a direct one before it is handed on; what an earlier process left comes back at the start (whole
// messages at once, parts into the pool, requests into the queue); a request leaves the journal
// when its outcome is known.

#include "gsm/tests/comm_fixture.h"
#include "gsm/tests/comm_pdus.h"

#include "bus/outgoing_journal.h"
#include "gsm/comm/incoming_journal.h"
#include "gsm/pdu/pdu_decode.h"

#include <filesystem>
#include <fstream>

namespace dovrel::gsm::test {
namespace {

namespace fs = std::filesystem;
using comm::ModemWorkerOptions;

std::vector<std::string> records_in(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (entry.path().extension() == ".rec") out.push_back(entry.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Makes this process's records look like an earlier process's (the journal never recovers its own).
std::vector<std::string> as_left_by_an_earlier_process(const std::string& dir) {
    std::vector<std::string> renamed;
    int n = 0;
    for (const auto& path : records_in(dir)) {
        const std::string to = dir + "/0000000000001-1-" + std::to_string(1000 + ++n) + ".rec";
        fs::rename(path, to);
        renamed.push_back(to);
    }
    return renamed;
}

class CommJournal : public CommFixture {
protected:
    ModemWorkerOptions journaled() {
        ModemWorkerOptions options;
        options.incoming_journal_dir = incoming_dir;
        options.outgoing_journal = outgoing;
        return options;
    }

    std::string dir = dovrel::test::make_scratch_subdir("comm-journal");
    std::string incoming_dir = dir + "/incoming";
    std::shared_ptr<service::OutgoingJournal> outgoing =
        std::make_shared<service::OutgoingJournal>(dir + "/outgoing", null_log());
};

TEST_F(CommJournal, ListedMessagesAreOnDiskBeforeTheFirstDeleteAndTravelWithTheirRecords) {
    start(journaled());
    run_with(config());
    std::optional<std::size_t> on_disk_at_first_delete;
    QObject::connect(sim.get(), &modemsim::ModemSim::command_received, &main_object, [&](const QString& line) {
        if (line.startsWith("AT+CMGD") && !on_disk_at_first_delete) on_disk_at_first_delete = records_in(incoming_dir).size();
    });
    for (int i = 1; i <= 3; ++i) sim_control("store SM " + deliver_pdu("4712345678", "listed " + std::to_string(i), false));
    sim_control("inject +CMTI: \"SM\",1");
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 3; }));
    ASSERT_TRUE(on_disk_at_first_delete.has_value());
    EXPECT_EQ(*on_disk_at_first_delete, 3u);
    for (const auto& record : main.incoming) {
        ASSERT_EQ(record.journal_entries().size(), 1u);
        EXPECT_TRUE(fs::exists(record.journal_entries()[0]));
        EXPECT_FALSE(record.has("journal")) << "the journal is no field a rule sees";
    }
}

TEST_F(CommJournal, DirectMessageIsOnDiskBeforeItIsHandedOn) {
    start(journaled());
    run_with(config());
    const std::string pdu = deliver_pdu("4711122233", "direct", false);
    sim_control("inject +CMT: ," + std::to_string(tpdu_length(pdu)) + "|" + pdu);
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 1; }));
    ASSERT_EQ(main.incoming[0].journal_entries().size(), 1u);
    EXPECT_NE(dovrel::test::read_text_file(main.incoming[0].journal_entries()[0]).find(pdu), std::string::npos);
}

// Guards the restart: what the last process took from the SIM, and the requests it had accepted,
// were gone with it.
// Guards a journal that cannot be written (a full disk, a folder that takes no files): the listed
// messages were deleted from the SIM all the same and lived in memory only. They stay on the SIM,
// said once, and are taken when the journal can be written again. The failing disk here: a file
// where the journal's folder must go.
TEST_F(CommJournal, ListedMessagesStayOnTheSimUntilTheJournalCanBeWritten) {
    const std::string blocker = dir + "/blocker";
    std::ofstream(blocker) << "not a folder";
    incoming_dir = blocker + "/incoming";
    start(journaled());
    run_with(config());
    for (int i = 1; i <= 3; ++i) sim_control("store SM " + deliver_pdu("4712345678", "kept " + std::to_string(i), false));
    sim_control("inject +CMTI: \"SM\",1");
    const std::string refused = "Listed messages of SM not journaled: ";
    ASSERT_TRUE(wait_until([&] { return main.contains(refused); })) << "the failure is said";
    // Polls go on and leave them where they are.
    sim_control("clear");
    ASSERT_TRUE(wait_until([&] { return received("AT"); }));
    ASSERT_TRUE(wait_until([&] { return std::count(sim->received().begin(), sim->received().end(), "AT") >= 2; }));
    EXPECT_EQ(sim_control("messages SM").size(), 3u);
    EXPECT_TRUE(main.incoming.empty());
    EXPECT_FALSE(received("AT+CMGD=1"));

    fs::remove(blocker);
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 3; }));
    EXPECT_TRUE(sim_control("messages SM").empty());
    for (const auto& record : main.incoming) EXPECT_EQ(record.journal_entries().size(), 1u);
    int said = 0;
    for (const auto& line : main.lines) said += line.text.find(refused) != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, 1) << "said once, not at every poll";
}

// Guards the first seconds after the port opens: nothing read the port before the modem's first
// command, so a +CMT handed over meanwhile died with a process killed before that command.
TEST_F(CommJournal, DirectMessageWhileThePortSettlesIsJournaledBeforeTheFirstCommand) {
    ModemWorkerOptions options = journaled();
    options.timings = comm_timings();
    options.timings.open_pause_ms = 3000;
    options.timings.acquire_pause_ms = 1000;
    start(options, false);
    bus.setioport(config());
    ASSERT_TRUE(wait_until([&] { return main.has("STATUS", "Port opened"); }));
    const std::string pdu = deliver_pdu("4711122233", "early", false);
    sim_control("inject +CMT: ," + std::to_string(tpdu_length(pdu)) + "|" + pdu);
    bool start_went_on = true;
    ASSERT_TRUE(wait_until([&] {
        if (records_in(incoming_dir).empty()) return false;
        start_went_on = main.contains("Want to know the phone model") || !sim->received().empty();
        return true;
    }));
    EXPECT_FALSE(start_went_on) << "journaled only once the start had waited for the modem";
}

TEST_F(CommJournal, LeftoversOfAnEarlierProcessComeBackBeforeAnythingNew) {
    const std::string single = deliver_pdu("4712345678", "left over", false);
    const std::string first = deliver_pdu("4799887766", "Hello ", true, PartOf{42, 2, 1});
    {
        comm::IncomingJournal earlier(incoming_dir);
        ASSERT_TRUE(earlier.keep(pdu::parse(single, true)->to_incoming_record(), true));
        ASSERT_TRUE(earlier.keep(pdu::parse(first, true)->to_incoming_record(), true));
        // Accepted by the mail server: its confirmation target is one the record must not need.
        OutgoingRequest mailed = make_request("+4755555555", "accepted before");
        mailed.callback = ConfirmTarget{"smtp", ""};
        ASSERT_TRUE(outgoing->keep(mailed).journal_entry.size());
    }
    const auto left_in = as_left_by_an_earlier_process(incoming_dir);
    const auto left_out = as_left_by_an_earlier_process(dir + "/outgoing");
    ASSERT_EQ(left_in.size(), 2u);
    ASSERT_EQ(left_out.size(), 1u);

    start(journaled());
    run_with(config());
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 1; }));
    EXPECT_EQ(main.incoming[0].get("text"), "left over");
    EXPECT_EQ(main.incoming[0].journal_entries(), std::vector<std::string>{left_in[0]});
    EXPECT_TRUE(main.has("IO", "Recovered PDU from the journal: " + single));
    EXPECT_TRUE(main.has("IO", "Recovered PDU from the journal: " + first));

    // The recovered part waits in the pool for its sibling, which comes from the SIM.
    sim_control("store SM " + deliver_pdu("4799887766", "world", true, PartOf{42, 2, 2}));
    sim_control("inject +CMTI: \"SM\",1");
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 2; }));
    EXPECT_EQ(main.incoming[1].get("text"), "Hello world");
    ASSERT_EQ(main.incoming[1].journal_entries().size(), 2u);
    EXPECT_EQ(main.incoming[1].journal_entries()[0], left_in[1]);

    // The accepted request is sent, and its record goes with the modem's confirmation.
    ASSERT_TRUE(wait_until([&] { return sim_control("sent").size() == 1; }));
    EXPECT_TRUE(wait_until([&] { return !fs::exists(left_out[0]); }));
    EXPECT_TRUE(main.contains("Recovered outgoing message from the journal: to +4755555555, accepted before"));
}

TEST_F(CommJournal, ARequestLeavesTheJournalWhenCancelledOrRefusedAndStaysWhileQueued) {
    start(journaled());
    bus.setioport(config({}, "9600,n,8,1,none-"));  // port I/O off: requests wait in the queue
    OutgoingRequest waiting = outgoing->keep(make_request("+4711111111", "waits"));
    OutgoingRequest cancelled = make_request("+4722222222", "is cancelled");
    cancelled.callback = ConfirmTarget{"soap", "7"};
    cancelled = outgoing->keep(cancelled);
    ASSERT_FALSE(waiting.journal_entry.empty());
    ASSERT_FALSE(cancelled.journal_entry.empty());
    bus.push_sms(waiting);
    bus.push_sms(cancelled);
    ASSERT_TRUE(wait_until([&] { return main.statistics["outgoingQueuedMessageCount"] == 2; }));
    bus.cancel_by_key("-callback", tcl::merge_list({"soap", "7"}));
    EXPECT_TRUE(wait_until([&] { return !fs::exists(cancelled.journal_entry); }));
    EXPECT_TRUE(fs::exists(waiting.journal_entry));

    // A spool row is kept by its table: nothing is written for it.
    OutgoingRequest row = make_request("+4733333333", "spool row");
    row.dbid = "12";
    EXPECT_TRUE(outgoing->keep(row).journal_entry.empty());

    // Refused by the encoder: the outcome is known, the record goes.
    bus.setioport(config());
    OutgoingRequest refused = outgoing->keep(make_request("+47abc", "bad number"));
    bus.push_sms(refused);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(refused.journal_entry) && !fs::exists(waiting.journal_entry); },
                           20000));
}

} // namespace
} // namespace dovrel::gsm::test
