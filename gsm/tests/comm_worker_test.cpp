// The COMM worker against the modem simulator on a pseudo-terminal: receiving, sending, recovery.

#include "gsm/tests/comm_fixture.h"
#include "gsm/tests/comm_pdus.h"
#include "platform/device_lock.h"

#include <algorithm>

namespace dovrel::gsm::test {
namespace {

using comm::ModemWorkerOptions;

class CommReceive : public CommFixture {};

TEST_F(CommReceive, OpensInitialisesAndPassesAStoredMessageOnce) {
    start();
    run_with(config());
    EXPECT_TRUE(main.has("STATUS", "Trying to open COM1:"));
    EXPECT_TRUE(main.has("STATUS", "Port opened"));
    EXPECT_TRUE(main.has("IO-SENSE", "Want to know the phone model"));
    EXPECT_TRUE(main.has("IO-SENSE", "Determined phone model: ModemSim SIM-1 1.0"));
    EXPECT_TRUE(main.has("STATUS", "ModemSim (SIM-1) on " + device));
    // The first new-message setting the modem takes wins.
    EXPECT_TRUE(received("AT+CNMI=2,1"));
    EXPECT_FALSE(received("AT+CNMI=3,1"));

    const std::string pdu = deliver_pdu("4712345678", "Hello there", false);
    sim_control("store SM " + pdu);
    sim_control("inject +CMTI: \"SM\",1");
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 1; }));
    const auto& record = main.incoming[0];
    EXPECT_EQ(record.get("text"), "Hello there");
    EXPECT_EQ(record.get("peer"), "+4712345678");
    EXPECT_EQ(record.get("timestamp"), "2026/12/14 16:00:00");
    EXPECT_EQ(record.get("id"), "1");
    EXPECT_EQ(record.get("parts"), "1");
    EXPECT_TRUE(main.has("IO-SENSE", "Received Notification: +CMTI: \"SM\",1"));
    EXPECT_TRUE(main.has("IO", "New (unread) PDU: " + pdu));
    // Deleted from the modem, so later polls do not pass it again.
    EXPECT_TRUE(sim_control("messages SM").empty());
    ASSERT_TRUE(polled_again());
    EXPECT_EQ(main.incoming.size(), 1u);
}

TEST_F(CommReceive, ConcatenatedPartsOutOfOrderMakeOneMessage) {
    start();
    run_with(config());
    const std::string second = deliver_pdu("4799887766", "world", true, PartOf{42, 2, 2});
    const std::string first = deliver_pdu("4799887766", "Hello ", true, PartOf{42, 2, 1});
    sim_control("store SM " + second);
    ASSERT_TRUE(wait_until([&] { return sim_control("messages SM").empty(); }));
    ASSERT_TRUE(polled_again());
    EXPECT_TRUE(main.incoming.empty()) << "a lone part must wait for its sibling";
    sim_control("store SM " + first);
    sim_control("inject +CMTI: \"SM\",2");
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 1; }));
    EXPECT_EQ(main.incoming[0].get("text"), "Hello world");
    EXPECT_EQ(main.incoming[0].get("parts"), "1 2");
    ASSERT_TRUE(polled_again());
    EXPECT_EQ(main.incoming.size(), 1u);
}

TEST_F(CommReceive, DirectlyDeliveredUcs2MessageIsPassedAtOnce) {
    ModemWorkerOptions options;
    start();
    run_with(config());
    const std::string text = "Привет, 世界";
    const std::string pdu = deliver_pdu("4711122233", text, true);
    sim_control("inject +CMT: ," + std::to_string(tpdu_length(pdu)) + "|" + pdu);
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 1; }));
    EXPECT_EQ(main.incoming[0].get("text"), text);
    EXPECT_TRUE(main.contains("Received PDU: +CMT: ,"));
}

TEST_F(CommReceive, UndecodableDirectPduIsLoggedWithItsHex) {
    start();
    run_with(config());
    sim_control("inject +CMT: ,5|00ZZ");
    ASSERT_TRUE(wait_until([&] { return main.contains("00ZZ"); }));
    EXPECT_TRUE(main.incoming.empty());
}

TEST_F(CommReceive, CallerIdentificationGivesOnePseudoMessageAndHangsUp) {
    start();
    run_with(config({{"special", "handleincoming 1"}}));
    EXPECT_TRUE(received("AT+CLIP=1"));
    sim_control("inject RING|+CLIP: \"+4712345678\",145");
    sim_control("inject RING|+CLIP: \"+4712345678\",145");
    ASSERT_TRUE(wait_until([&] { return received("ATH") && received("AT+CHUP"); }));
    ASSERT_TRUE(wait_until([&] { return !main.incoming.empty(); }));
    ASSERT_TRUE(polled_again());
    ASSERT_EQ(main.incoming.size(), 1u);
    EXPECT_EQ(main.incoming[0].get("text"), "RING");
    EXPECT_EQ(main.incoming[0].get("smsc"), "RING");
    EXPECT_EQ(main.incoming[0].get("peer"), "+4712345678");
    EXPECT_EQ(main.incoming[0].get("raw"), "UNAVAILABLE");
    EXPECT_EQ(main.count("Received Caller Identification: +4712345678/145"), 1);
}

TEST_F(CommReceive, IndicationDuringACommandIsNotLeftForTheNextPoll) {
    open_sim();
    sim_control("store SM " + deliver_pdu("4712345678", "during init", false));
    // The indication arrives inside the answer to a command, when the loop is not waiting.
    sim_control("reply 1 AT+CNMI=2,1 +CMTI: \"SM\",1|OK");
    ModemWorkerOptions options;
    options.timings = comm_timings();
    options.timings.poll_interval_ms = 600000;
    start(options, false);
    bus.setioport(config());
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 1; }));
    EXPECT_EQ(main.incoming[0].get("text"), "during init");
}

// While no rule table has loaded, reception is held: the SIM keeps its messages, a directly delivered
// one waits in the pool, and sending goes on. Released, both arrive at once.
TEST_F(CommReceive, HeldReceptionLeavesMessagesOnTheSimAndStillSends) {
    start();
    bus.hold_reception(true);
    run_with(config());
    const std::string stored = deliver_pdu("4712345678", "kept on the SIM", false);
    sim_control("store SM " + stored);
    sim_control("inject +CMTI: \"SM\",1");
    const std::string direct = deliver_pdu("4712345678", "delivered directly", false);
    sim_control("inject +CMT: ," + std::to_string(tpdu_length(direct)) + "|" + direct);
    OutgoingRequest request = make_request("+4712345678", "out while held");
    request.dbid = "3";
    bus.push_sms(request);
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 1; }));
    ASSERT_TRUE(polled_again());
    EXPECT_TRUE(main.incoming.empty());
    EXPECT_EQ(sim_control("messages SM").size(), 1u);
    for (const auto& c : sim->received()) EXPECT_NE(c.rfind("AT+CMGL", 0), 0u) << c;

    bus.hold_reception(false);
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 2; }));
    EXPECT_EQ(main.incoming[0].get("text"), "delivered directly");
    EXPECT_EQ(main.incoming[1].get("text"), "kept on the SIM");
    EXPECT_TRUE(sim_control("messages SM").empty());
}

// Rows from the choice of new-message indications: the first setting the modem takes wins.
struct CnmiRow {
    const char* name;
    std::vector<const char*> rules;  // simulator reply rules
    const char* special;             // the special page
    const char* last_cnmi;           // the last AT+CNMI command sent; "" for none
    bool polling;                    // "Not using +CNMI" logged
};

class CommCnmi : public CommFixture, public testing::WithParamInterface<CnmiRow> {};

TEST_P(CommCnmi, ChoosesTheIndicationSetting) {
    open_sim();
    for (const char* rule : GetParam().rules) sim_control(rule);
    start();
    run_with(config({{"special", GetParam().special}}));
    std::string last;
    for (const auto& c : sim->received()) {
        if (c.rfind("AT+CNMI", 0) == 0) last = c;
    }
    EXPECT_EQ(last, GetParam().last_cnmi);
    EXPECT_EQ(main.has("IO-SENSE", "Not using +CNMI, continuous polling instead"), GetParam().polling);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CommCnmi,
    testing::Values(CnmiRow{"TakesTheFirst", {}, "", "AT+CNMI=2,1", false},
                    CnmiRow{"RefusesTwoThenTakesOneOne",
                            {"reply 0 AT+CNMI=2,1 ERROR", "reply 0 AT+CNMI=3,1 ERROR"}, "", "AT+CNMI=1,1", false},
                    CnmiRow{"TestCommandRefused", {"reply 0 AT+CNMI=? ERROR"}, "", "AT+CNMI=?", true},
                    CnmiRow{"RefusesAll", {"reply 0 AT+CNMI=0 ERROR", "reply 0 AT+CNMI=1 ERROR", "reply 0 AT+CNMI=2 ERROR",
                             "reply 0 AT+CNMI=3 ERROR"}, "", "AT+CNMI=0,0", true},
                    CnmiRow{"BulkMode", {}, "bulkmode 1", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sending ----

struct ModelRow {
    const char* name;   // where the row comes from
    const char* model;
    bool with_sca;      // the simulator's AT+CMGS count includes the SMSC field
};

class CommSend : public CommFixture, public testing::WithParamInterface<ModelRow> {};

TEST_P(CommSend, QueuedMessageIsSentAndConfirmedOnce) {
    open_sim();
    sim_control(std::string("model ") + GetParam().model);
    start();
    run_with(config());
    OutgoingRequest request = make_request("+4712345678", "Hello from the queue");
    request.dbid = "17";
    request.callback = ConfirmTarget{"soap", "m1"};
    bus.push_sms(request);
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 1; }));
    EXPECT_EQ(db.confirmations[0].second, SendStatus::Sent);
    EXPECT_EQ(db.confirmations[0].first.dbid, "17");
    EXPECT_EQ(sim_control("sent").size(), 1u);
    EXPECT_EQ(main.statistics["outgoingMessageCount"], 1);
    EXPECT_EQ(main.statistics["outgoingQueuedMessageCount"], 0);
    ASSERT_TRUE(polled_again());
    EXPECT_EQ(db.confirmations.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Models, CommSend,
                         testing::Values(ModelRow{"FullFirst", "SIM-1", true},
                                         ModelRow{"WithoutScaFirst", "GC83", false},
                                         ModelRow{"AtOnce", "Falcom A2D", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommSend, RefusedMessageIsConfirmedAsFailedAndTheLoopGoesOn) {
    start();
    run_with(config());
    OutgoingRequest bad = make_request("12ab", "no such number");
    bad.filename = "/spool/a.txt";
    bad.callback = ConfirmTarget{"soap", "m2"};
    OutgoingRequest plain = make_request("+4712345678", "no confirmation wanted");
    OutgoingRequest good = make_request("+4712345678", "after the bad one");
    good.dbid = "18";
    bus.push_sms(bad);
    bus.push_sms(plain);
    bus.push_sms(good);
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 2; }));
    EXPECT_EQ(db.confirmations[0].second, SendStatus::Failed);
    EXPECT_EQ(db.confirmations[1].second, SendStatus::Sent);
    EXPECT_EQ(db.confirmations[1].first.dbid, "18");
    EXPECT_EQ(sim_control("sent").size(), 2u);
}

// Guards the modem against a request without a recipient ("Send message now" with an empty field,
// a rule, SOAP, mail, a spool row or file): it was sent as AT+CMGS to an empty address. The encoder
// drops blanks and "-", so a recipient without a digit is as empty as "". It is refused, said in
// the log, and confirmed as failed to whoever waits for it.
struct NobodyRow {
    const char* name;  // where the row comes from
    const char* recipient;
};

class CommSendToNobody : public CommFixture, public testing::WithParamInterface<NobodyRow> {};

TEST_P(CommSendToNobody, IsRefusedBeforeTheModem) {
    start();
    run_with(config());
    OutgoingRequest nobody = make_request(GetParam().recipient, "to nobody");
    nobody.filename = "/spool/b.txt";
    nobody.callback = ConfirmTarget{"soap", "m3"};
    OutgoingRequest good = make_request("+4712345678", "after the refused one");
    good.dbid = "19";
    bus.push_sms(nobody);
    bus.push_sms(good);
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 2; }));
    EXPECT_EQ(db.confirmations[0].first.filename, std::optional<std::string>("/spool/b.txt"));
    EXPECT_EQ(db.confirmations[0].second, SendStatus::Failed);
    EXPECT_EQ(db.confirmations[1].second, SendStatus::Sent);
    EXPECT_TRUE(main.has("COMM-ERROR", "Message without a recipient refused: to nobody"));
    EXPECT_EQ(sim_control("sent").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Recipients, CommSendToNobody,
                         testing::Values(NobodyRow{"Empty", ""},            // "Send message now" with an empty field
                                         NobodyRow{"Blank", " "},           // a spool row or file with a blank target
                                         NobodyRow{"PlusOnly", "+"},        // a spool row
                                         NobodyRow{"DashOnly", "-"},        // a spool row
                                         NobodyRow{"Punctuation", "( ),"}), // characters the encoder skips
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommSend, DisabledPortKeepsRequestsAndCancelLowersTheQueueCount) {
    start();
    bus.setioport(config({}, "19200,n,8,1,none-"));
    OutgoingRequest first = make_request("+4712345678", "one");
    first.callback = ConfirmTarget{"soap", "a"};
    OutgoingRequest second = make_request("+4712345678", "two");
    second.callback = ConfirmTarget{"soap", "b"};
    bus.push_sms(first);
    bus.push_sms(second);
    ASSERT_TRUE(wait_until([&] { return main.statistics["outgoingQueuedMessageCount"] == 2; }));
    bus.cancel_by_key("-callback", "soap a");
    ASSERT_TRUE(wait_until([&] { return main.statistics["outgoingQueuedMessageCount"] == 1; }));
    ASSERT_TRUE(tried_to_open_again());
    EXPECT_FALSE(main.contains("Trying to open"));
    EXPECT_TRUE(sim->received().empty());

    // Enabling the port opens it at once and sends what is left.
    run_with(config());
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 1; }));
    EXPECT_EQ(db.confirmations[0].first.callback->key, "b");
    EXPECT_EQ(main.statistics["outgoingQueuedMessageCount"], 0);
}

// Guards the mail server's waiting limit: what waits in the modem queue is reported in SMS parts, so a
// queue of long SOAP or spool messages leaves mail the room it really leaves.
TEST_F(CommSend, QueuedMessagesAreReportedByTheirParts) {
    start();
    bus.setioport(config({}, "19200,n,8,1,none-"));  // port I/O off: requests wait in the queue
    OutgoingRequest long_message = make_request("+4712345678", std::string(400, 'x'));  // four parts
    long_message.callback = ConfirmTarget{"soap", "long"};
    bus.push_sms(long_message);
    bus.push_sms(make_request("+4712345678", "short"));
    ASSERT_TRUE(wait_until([&] { return main.statistics["outgoingQueuedMessageCount"] == 2; }));
    EXPECT_EQ(bus.outgoing_backlog()->size(), 5u);
    bus.cancel_by_key("-callback", "soap long");
    ASSERT_TRUE(wait_until([&] { return main.statistics["outgoingQueuedMessageCount"] == 1; }));
    EXPECT_EQ(bus.outgoing_backlog()->size(), 1u);
}

class FakeDiverter : public service::OutgoingDiverter {
public:
    bool wants(const service::PortConfiguration& config) override { return config.page("x0ccgw").has_value(); }
    void send(const OutgoingRequest& request, std::function<void(SendStatus)> done) override {
        if (request.text == "throw") throw std::runtime_error("gateway down");
        done(SendStatus::Sent);
    }
};

TEST_F(CommSend, DivertedRequestsNeverEnterTheQueue) {
    ModemWorkerOptions options;
    options.make_diverter = [] { return std::make_shared<FakeDiverter>(); };
    start(options);
    run_with(config({{"x0ccgw", "enable 1"}}));
    OutgoingRequest ok = make_request("+4712345678", "via gateway");
    ok.dbid = "1";
    OutgoingRequest broken = make_request("+4712345678", "throw");
    broken.dbid = "2";
    bus.push_sms(ok);
    bus.push_sms(broken);
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 2; }));
    EXPECT_EQ(db.confirmations[0].second, SendStatus::Sent);
    EXPECT_EQ(db.confirmations[1].second, SendStatus::Failed);
    EXPECT_EQ(main.statistics["outgoingMessageCount"], 2);
    EXPECT_EQ(main.history.count("outgoingQueuedMessageCount"), 0u);
    EXPECT_TRUE(sim_control("sent").empty());
}

// ---- configuration and recovery ----

class CommRecovery : public CommFixture {
protected:
    // Runs the modem, lets it fall silent after taking the next PDU and queues one request.
    void send_into_a_silence(const std::string& text, const std::string& dbid) {
        start();
        run_with(config());
        sim_control("silence after-send 1");
        OutgoingRequest request = make_request("+4712345678", text);
        request.dbid = dbid;
        bus.push_sms(request);
    }
};

TEST_F(CommRecovery, UnchangedConfigurationKeepsThePortAndAChangeReopensIt) {
    start();
    auto cfg = config({{"special", "hangup 1"}});
    run_with(cfg);
    bus.setioport(cfg);
    ASSERT_TRUE(polled_again());
    EXPECT_FALSE(main.contains("Requested reconfiguration"));
    EXPECT_EQ(main.count("Port opened"), 1);

    bus.setioport(config({{"special", "hangup 1"}, {"w50soap", "enable 0"}}));
    ASSERT_TRUE(wait_until([&] { return main.count("Port opened") == 2; }));
    EXPECT_TRUE(main.has("MISC", "Requested reconfiguration (" + device + ")"));
    EXPECT_TRUE(main.has("MISC", "Forcefully closing channel..."));
}

// Guards against a bad PortSettings value failing every attempt with an endless "Port closed: " and no
// reason: it is said once, and the port runs with the fallback.
TEST_F(CommRecovery, UnreadableLineParametersAreSaidOnceAndReplaced) {
    start();
    run_with(config({}, "fast,x,9,1"));
    ASSERT_TRUE(polled_again());
    EXPECT_EQ(main.count("Line parameters \"fast,x,9,1\" are not valid (bad serial mode \"fast,x,9,1\"): using "
                         "9600,n,8,1,none"),
              1);
    EXPECT_FALSE(main.contains("Port closed"));
}

// Guards the modem being held exactly while its channel is open: another process cannot take it then,
// and a recovery's close is the device's last close (the line hangs up, a USB modem that resets gets
// its old name back) rather than a lock kept open beside it.
TEST_F(CommRecovery, TheModemIsLockedWhileOpenAndFreeWhileClosed) {
    start();
    run_with(config());
    std::string path;
    {
        std::lock_guard lock(device_mutex);
        path = device;
    }
    auto held = dovrel::platform::DeviceLock::acquire(path);
    ASSERT_FALSE(held);
    EXPECT_NE(held.error().find(path + " is held by another process (pid "), std::string::npos) << held.error();
    sim_control("silence on");
    ASSERT_TRUE(wait_until([&] { return main.has("MISC", "Will be reopened in 15 sec..."); }));
    auto free = dovrel::platform::DeviceLock::acquire(path);
    ASSERT_TRUE(free) << free.error();
    EXPECT_TRUE(free->held());
}

TEST_F(CommRecovery, SilentModemIsRecoveredWhenItAnswersAgain) {
    start();
    run_with(config());
    sim_control("silence on");
    ASSERT_TRUE(wait_until([&] { return main.has("MISC", "Will be reopened in 15 sec..."); }));
    EXPECT_TRUE(main.has("MISC", "Forcefully closing channel..."));
    EXPECT_TRUE(main.contains("Port closed: "));
    EXPECT_EQ(main.statistics["isModemInitialized"], 0);
    sim_control("silence off");
    ASSERT_TRUE(wait_until([&] { return main.statistics["isModemInitialized"] == 1; }));
    EXPECT_GE(main.count("Port opened"), 2);
}

TEST_F(CommRecovery, HungUpLineIsReopenedOnTheReturningModem) {
    start();
    run_with(config());
    const auto previous = sim->device_path();
    sim_control("hangup");
    ASSERT_TRUE(wait_until([&] { return main.has("MISC", "Will be reopened in 15 sec..."); }));
    // Until the modem comes back every attempt says why it fails.
    ASSERT_TRUE(wait_until([&] { return main.contains("Can't open " + previous); }));
    auto old_sim = std::move(sim);
    open_sim();
    const std::string pdu = deliver_pdu("4712345678", "back again", false);
    sim_control("store SM " + pdu);
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 1; }));
    EXPECT_EQ(main.incoming[0].get("text"), "back again");
    EXPECT_TRUE(main.has("STATUS", "ModemSim (SIM-1) on " + device));
}

// Guards a send cut by the modem hanging up: the message was failed and its journal record removed
// ("PORT ERROR"), so it never went out once the modem was back. It goes back to the queue instead.
TEST_F(CommRecovery, SendCutByAHangUpIsSentOnTheReturningModem) {
    send_into_a_silence("cut off", "5");
    ASSERT_TRUE(wait_until([&] { return sim_control("sent").size() == 1; }));
    sim_control("hangup");
    ASSERT_TRUE(wait_until([&] { return main.has("MISC", "Will be reopened in 15 sec..."); }));
    EXPECT_TRUE(db.confirmations.empty()) << "nothing is confirmed on the strength of a cut line";
    auto old_sim = std::move(sim);
    open_sim();
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 1; }, 20000));
    EXPECT_EQ(db.confirmations[0].second, SendStatus::Sent);
    EXPECT_EQ(sim_control("sent").size(), 1u);
}

// Guards against a modem left in PDU entry by a process that ended between AT+CMGS and its PDU:
// it takes every later command as PDU text, so the next start never got an answer and reopened the
// port for ever. The entry is cancelled when the port opens: one initialisation, then both ways work.
TEST_F(CommRecovery, ModemLeftWaitingForAPduAnswersWithinOneInitialisation) {
    open_sim();
    {
        // What the ended process wrote last: the command, but not the PDU.
        QSerialPort previous(QString::fromStdString(device));
        ASSERT_TRUE(previous.open(QIODevice::ReadWrite));
        previous.write("AT+CMGS=23\r");
        ASSERT_TRUE(previous.waitForBytesWritten(1000));
        ASSERT_TRUE(wait_until([&] { return received("AT+CMGS=23"); }));
    }
    sim_control("clear");
    start();
    run_with(config());
    EXPECT_EQ(main.count("Port opened"), 1);
    EXPECT_EQ(sim->received().front(), "<ESC>") << "the entry is cancelled before the first command";

    OutgoingRequest request = make_request("+4712345678", "after the restart");
    request.dbid = "1";
    bus.push_sms(request);
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 1; }));
    EXPECT_EQ(db.confirmations[0].second, SendStatus::Sent);
    sim_control("store SM " + deliver_pdu("4712345678", "and in", false));
    sim_control("inject +CMTI: \"SM\",1");
    ASSERT_TRUE(wait_until([&] { return main.incoming.size() == 1; }));
    EXPECT_EQ(main.count("Port opened"), 1);
    EXPECT_FALSE(main.contains("Forcefully closing channel..."));
}

// Guards against a modem that hangs after taking a PDU costing every queued message all its tries
// (five passes of two time-outs each) while the port stays "initialised": the first send that gets
// no answer at all recovers the port before the next message, and the message goes out again.
TEST_F(CommRecovery, ModemSilentAfterTakingAPduIsRecoveredBeforeTheNextMessage) {
    start();
    run_with(config());
    sim_control("silence after-send 1");
    for (const char* id : {"1", "2", "3"}) {
        OutgoingRequest request = make_request("+4712345678", std::string("queued ") + id);
        request.dbid = id;
        bus.push_sms(request);
    }
    ASSERT_TRUE(wait_until([&] { return main.has("MISC", "Forcefully closing channel..."); }));
    EXPECT_EQ(main.statistics["isModemInitialized"], 0);
    EXPECT_TRUE(db.confirmations.empty()) << "nothing is confirmed on the strength of no answer";
    // Only the one PDU reached the modem, and only one attempt was made at it.
    EXPECT_EQ(sim_control("sent").size(), 1u);
    int tries = 0;
    for (const auto& c : sim->received()) tries += c.rfind("AT+CMGS=", 0) == 0 ? 1 : 0;
    EXPECT_EQ(tries, 1);

    sim_control("silence off");
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 3; }, 20000));
    for (const auto& [request, status] : db.confirmations) EXPECT_EQ(status, SendStatus::Sent) << *request.dbid;
    EXPECT_EQ(db.confirmations[0].first.dbid, "1");
    // The first went out twice: the modem had taken it before it fell silent.
    EXPECT_EQ(sim_control("sent").size(), 4u);
    const auto& initialised = main.history["isModemInitialized"];
    EXPECT_NE(std::find(initialised.begin(), initialised.end(), 0), initialised.end());
    EXPECT_EQ(initialised.back(), 1);
}

// A request that silences the modem again after the recovery is failed, so it cannot hold the queue.
TEST_F(CommRecovery, RequestThatSilencesTheModemTwiceIsFailed) {
    send_into_a_silence("poison", "9");
    ASSERT_TRUE(wait_until([&] { return main.has("MISC", "Forcefully closing channel..."); }));
    sim_control("silence off");
    sim_control("silence after-send 1");
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 1; }, 20000));
    EXPECT_EQ(db.confirmations[0].second, SendStatus::Failed);
    ASSERT_TRUE(wait_until([&] { return main.count("Forcefully closing channel...") == 2; }));
}

// ---- a port without a working modem for too long ----

constexpr int kAwayLimitMs = 1000;

ModemWorkerOptions short_away_limit() {
    ModemWorkerOptions options;
    options.timings = comm_timings();
    options.timings.away_limit_ms = kAwayLimitMs;
    return options;
}

std::vector<std::string> keys_of(const std::vector<OutgoingRequest>& requests) {
    std::vector<std::string> keys;
    for (const auto& request : requests) keys.push_back(request.dbid.value_or("?"));
    return keys;
}

OutgoingRequest row_request(const std::string& dbid) {
    OutgoingRequest request = make_request("+4712345678", "row " + dbid);
    request.dbid = dbid;
    request.table_row = true;
    return request;
}

// Guards against a port whose modem has fallen silent holding the spool table's rows for as long as
// the modem stays away, so that no other port of the table could send them. After the limit, the rows
// never written to the modem leave the queue for the DB thread to give back, and so does one taken from
// the table later. What stays: the row cut in the middle of its send (the modem may have taken it) and
// the requests that exist nowhere else (SOAP, a port's own drop-folder file, a row key that another door
// gave); they go out when the modem answers again, and the DB thread hears that it does.
TEST_F(CommRecovery, RowsNeverWrittenToAModemThatStaysAwayGoBack) {
    start(short_away_limit(), false);
    run_with(config());
    sim_control("silence after-send 1");
    OutgoingRequest soap = make_request("+4712345678", "soap");
    soap.callback = ConfirmTarget{"soap", "s1"};
    OutgoingRequest file = make_request("+4712345678", "file");
    file.filename = "/spool/f1";
    OutgoingRequest other_door = make_request("+4712345678", "a row key from a plugin");
    other_door.dbid = "9";
    for (const auto& request : {row_request("1"), row_request("2"), soap, file, other_door, row_request("3")}) {
        bus.push_sms(request);
    }
    ASSERT_TRUE(wait_until([&] { return db.given_back.size() == 1; }, 20000));
    EXPECT_EQ(keys_of(db.given_back[0]), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(main.statistics["outgoingQueuedMessageCount"], 4) << "the cut row, SOAP, the file, the other door's";
    EXPECT_EQ(main.statistics["isModemInitialized"], 0);

    bus.push_sms(row_request("4"));
    ASSERT_TRUE(wait_until([&] { return db.given_back.size() == 2; }));
    EXPECT_EQ(keys_of(db.given_back[1]), (std::vector<std::string>{"4"}));
    EXPECT_EQ(main.statistics["outgoingQueuedMessageCount"], 4);

    sim_control("silence off");
    ASSERT_TRUE(wait_until([&] { return db.confirmations.size() == 4; }, 20000));
    EXPECT_EQ(db.modem_backs, 1);
    EXPECT_EQ(db.confirmations[0].first.dbid, "1");
    for (const auto& [request, status] : db.confirmations) EXPECT_EQ(status, SendStatus::Sent) << request.text;
    // The cut row went out twice (the modem had taken it), the rows given back not at all.
    EXPECT_EQ(sim_control("sent").size(), 5u);
    ASSERT_TRUE(polled_again());
    EXPECT_EQ(db.given_back.size(), 2u);
}

// The ways a port is without a modem from its start, each until the modem comes: its rows go back
// once the limit has passed, and the DB thread hears when the modem works.
struct NoModemRow {
    const char* name;  // where the row comes from
    bool device_missing;
    const char* line;
};

class CommNoModem : public CommFixture, public testing::WithParamInterface<NoModemRow> {};

TEST_P(CommNoModem, RowsGoBackAfterTheLimitAndTheReturnIsTold) {
    open_sim();
    const std::string sim_device = device;
    if (GetParam().device_missing) {
        std::lock_guard lock(device_mutex);
        device = dovrel::test::make_scratch_subdir("no-modem") + "/ttyUSB9";
    }
    start(short_away_limit(), false);
    bus.setioport(config({}, GetParam().line));
    bus.push_sms(row_request("7"));
    ASSERT_TRUE(wait_until([&] { return db.given_back.size() == 1; }, 20000));
    EXPECT_EQ(keys_of(db.given_back[0]), (std::vector<std::string>{"7"}));
    EXPECT_EQ(db.modem_backs, 0);
    EXPECT_EQ(main.statistics["outgoingQueuedMessageCount"], 0);

    {
        std::lock_guard lock(device_mutex);
        device = sim_device;
    }
    run_with(config());
    ASSERT_TRUE(wait_until([&] { return db.modem_backs == 1; }));
    ASSERT_TRUE(polled_again());
    EXPECT_TRUE(sim_control("sent").empty()) << "a row given back is not sent here";
    EXPECT_TRUE(db.confirmations.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, CommNoModem,
                         testing::Values(NoModemRow{"DeviceMissing", true, "19200,n,8,1,none"},  // a USB modem unplugged
                                         NoModemRow{"PortDisabled", false, "19200,n,8,1,none-"}),  // port I/O off
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommRecovery, EmptyConfigurationEndsTheLoop) {
    start();
    run_with(config());
    bus.setioport(service::PortConfiguration{});
    ASSERT_TRUE(wait_until([&] { return main.contains("Requested reconfiguration"); }));
    // The stop is no failure to recover from: the port is closed without a reopening.
    EXPECT_FALSE(main.contains("Will be reopened in 15 sec..."));
    const auto opened = main.count("Port opened");
    // An ended loop has no next step to wait for: the time a recovery waits to reopen passes instead.
    QTest::qWait(comm_timings().reopen_wait_ms * 2);
    EXPECT_EQ(main.count("Port opened"), opened);
    bus.setioport(config());
    QTest::qWait(comm_timings().reopen_wait_ms * 2);  // the same time again, after a new configuration
    EXPECT_EQ(main.count("Port opened"), opened);
}

} // namespace
} // namespace dovrel::gsm::test
