// The eight operations of DOVREL and the relayed entry points, called through the declarations the
// framework serves (the same bodies a SOAP request runs).
#include "web/dovrel/dovrel_soap_service.h"

#include "testsupport/scratch_env.h"
#include "web/soap/wsdl_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace dovrel::web::dovrel_soap {
namespace {

class DovrelServiceTest : public testing::Test {
protected:
    DovrelServiceTest() : m_service(settings(), outlet(), 4) {}

    DovrelServiceSettings settings() {
        DovrelServiceSettings s;
        s.queue.idle_limit = std::chrono::minutes(10);
        return s;
    }
    service::WebServices outlet() {
        service::WebServices o;
        o.pass_outgoing = [this](OutgoingRequest r, service::WaitingParts) { m_outgoing.push_back(r); };
        o.soap_cancel = [this](std::string k, std::string v) { m_cancels.push_back(k + " " + v); };
        o.log = [this](const std::string& t, const std::string& m) { m_log.push_back(t + ": " + m); };
        return o;
    }

    Result<SoapValue> call(const std::string& operation, std::vector<SoapValue> args = {}) {
        const OperationDecl* decl = m_service.soap()->find_operation(operation);
        EXPECT_NE(decl, nullptr) << operation;
        if (!decl) return make_error("no such operation");
        args.resize(decl->arguments.size());
        return m_service.soap()->serialized([&] { return decl->body(args); });
    }
    std::string text(const std::string& operation, std::vector<SoapValue> args = {}) {
        auto result = call(operation, std::move(args));
        return result ? result->text() : "fault: " + result.error();
    }
    static SoapValue message(std::vector<std::pair<std::string, std::string>> fields) {
        SoapValue record = SoapValue::record();
        for (auto& [name, value] : fields) record.set(name, value);
        return record;
    }
    static SoapValue good_message() { return message({{"text", "hi"}, {"isFlash", "false"}, {"recipient", "+49"}}); }

    std::vector<OutgoingRequest> m_outgoing;
    std::vector<std::string> m_cancels;
    std::vector<std::string> m_log;
    DovrelSoapService m_service;
};

TEST_F(DovrelServiceTest, DeclaresTheServiceAndItsEightOperations) {
    const auto& options = m_service.soap()->options();
    EXPECT_EQ(options.service, "DOVREL");
    EXPECT_EQ(options.host, "%SELF%");
    EXPECT_EQ(options.datanamespace, "http://dovrel.localhost/dovrel/soap");
    std::vector<std::string> names;
    for (const auto& op : m_service.soap()->operations()) names.push_back(op.name);
    EXPECT_EQ(names, (std::vector<std::string>{"getStatistics", "sendMessage", "isQueuedMessageSent",
                                               "cancelQueuedMessage", "createMessageMonitor", "deleteMessageMonitor",
                                               "getMessages", "confirmMessages"}));
    EXPECT_EQ(m_service.soap()->types().size(), 18u);
}

// The C# sample client in the document root carries a copy of the WSDL as the service serves it on
// the local machine, port 8090; its proxy was generated from it. A copy in another namespace once
// left the sample unable to talk to the service at all.
TEST_F(DovrelServiceTest, TheSampleClientsWsdlCopyIsWhatTheServiceServes) {
    const std::string copy = dovrel::test::read_text_file(
        dovrel::test::source_dir() +
        "/web/sample/DovrelSOAPexampleCSharp/DovrelSOAPexampleCSharp/Web References/DovrelService/DOVREL.wsdl");
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy, wsdl_document(*m_service.soap(), "http://localhost:8090/service/DOVREL/op"));
}

TEST_F(DovrelServiceTest, AFreshServiceReportsZeroStatistics) {
    auto stats = call("getStatistics");
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats->text_of("incomingMessageCount"), "0");
    EXPECT_EQ(stats->text_of("outgoingMessageCount"), "0");
    EXPECT_EQ(stats->text_of("outgoingQueuedMessageCount"), "0");
    EXPECT_EQ(stats->text_of("isModemInitialized"), "false");
    m_service.statistics_set("incomingMessageCount", 2);
    m_service.statistics_set("outgoingQueuedMessageCount", 4);
    m_service.statistics_set("isModemInitialized", 1);
    m_service.statistics_set("noSuchField", 3);
    stats = call("getStatistics");
    EXPECT_EQ(stats->text_of("incomingMessageCount"), "2");
    EXPECT_EQ(stats->text_of("outgoingQueuedMessageCount"), "4");
    EXPECT_EQ(stats->text_of("isModemInitialized"), "true");
    EXPECT_EQ(stats->fields().size(), 4u);
}

TEST_F(DovrelServiceTest, SendMessageQueuesARequestWithItsConfirmation) {
    EXPECT_EQ(text("sendMessage", {good_message()}), "1");
    EXPECT_EQ(text("sendMessage", {message({{"text", "flash"}, {"isFlash", "1"}, {"recipient", "+1"},
                                            {"smsc", "+4917"}, {"sender", "ignored"}})}),
              "2");
    ASSERT_EQ(m_outgoing.size(), 2u);
    EXPECT_EQ(m_outgoing[0].to_list(), "+49 hi -callback {soap 4:1}");
    EXPECT_EQ(m_outgoing[1].to_list(), "+1 flash -alert 1 -sca +4917 -callback {soap 4:2}");
    EXPECT_EQ(text("isQueuedMessageSent", {"1"}), "false");
    m_service.soap_confirm("4:1", SendStatus::Sent);
    m_service.soap_confirm("4:2", SendStatus::Failed);
    EXPECT_EQ(text("isQueuedMessageSent", {"1"}), "true");
    EXPECT_EQ(text("isQueuedMessageSent", {"2"}), "false");
    EXPECT_EQ(text("isQueuedMessageSent", {"3"}), "false");  // never issued: not sent
    // A failed message can still be cancelled, once.
    EXPECT_EQ(text("cancelQueuedMessage", {"2"}), "true");
    EXPECT_EQ(text("cancelQueuedMessage", {"2"}), "false");
    EXPECT_EQ(m_cancels, std::vector<std::string>{"-callback soap 4:2"});
    EXPECT_EQ(text("isQueuedMessageSent", {"2"}), "false");  // cancelled: not sent
}

struct BadMessageRow {
    const char* name;  // where the case comes from
    std::vector<std::pair<std::string, std::string>> fields;
    const char* fault;
};

class BadMessage : public DovrelServiceTest, public testing::WithParamInterface<BadMessageRow> {};

TEST_P(BadMessage, IsAFaultAndUsesUpItsIdentifier) {
    auto result = call("sendMessage", {message(GetParam().fields)});
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(GetParam().fault), std::string::npos) << result.error();
    EXPECT_TRUE(m_outgoing.empty());
    EXPECT_EQ(text("sendMessage", {good_message()}), "2");
}

INSTANTIATE_TEST_SUITE_P(
    DovrelServiceTest, BadMessage,
    testing::Values(BadMessageRow{"no_isFlash", {{"text", "t"}, {"recipient", "+1"}}, "isFlash"},
                    BadMessageRow{"no_recipient", {{"text", "t"}, {"isFlash", "0"}}, "recipient"},
                    BadMessageRow{"no_text", {{"recipient", "+1"}, {"isFlash", "0"}}, "text"},
                    BadMessageRow{"missing_argument_arrives_empty", {}, "recipient"},
                    // once accepted here and refused later by the modem thread, unseen by the client
                    BadMessageRow{"isFlash_not_boolean", {{"text", "t"}, {"recipient", "+1"}, {"isFlash", "maybe"}},
                                  "isFlash"},
                    BadMessageRow{"isFlash_empty", {{"text", "t"}, {"recipient", "+1"}, {"isFlash", ""}}, "isFlash"},
                    // found by a hostile client: once queued, the modem got an empty or forged address
                    BadMessageRow{"recipient_empty", {{"text", "t"}, {"recipient", ""}, {"isFlash", "0"}}, "recipient"},
                    BadMessageRow{"recipient_not_digits", {{"text", "t"}, {"recipient", "+47 12;x"}, {"isFlash", "0"}},
                                  "recipient"},
                    BadMessageRow{"recipient_plus_only", {{"text", "t"}, {"recipient", "+"}, {"isFlash", "0"}}, "recipient"},
                    // a 900,000-character text once got an identifier and failed later
                    BadMessageRow{"text_beyond_255_parts",
                                  {{"text", std::string(900000, 'a')}, {"recipient", "+4712345678"}, {"isFlash", "0"}},
                                  "255 parts"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DovrelServiceTest, AConfirmationFromAnEarlierWebThreadMarksNothing) {
    DovrelSoapService earlier(settings(), outlet(), 3);
    EXPECT_EQ(text("sendMessage", {good_message()}), "1");
    // The earlier thread's message 1 is confirmed late, after this thread issued its own 1.
    m_service.soap_confirm("3:1", SendStatus::Sent);
    EXPECT_EQ(text("isQueuedMessageSent", {"1"}), "false");
}

// Guards against identifiers that repeat after a restart: client A's ids 1-3, a kill, client B's
// id 1, and A's cancelQueuedMessage(1) cancelled B's message.
TEST_F(DovrelServiceTest, IdentifiersOfAPortNeverRepeatAcrossInstances) {
    DovrelServiceSettings kept = settings();
    kept.id_file = dovrel::test::make_scratch_subdir("soap-ids") + "/sessionCOM1.soapids";
    std::vector<std::string> keys_of_a;
    {
        DovrelSoapService a(kept, outlet(), 1);
        for (const char* expected : {"1", "2", "3"}) {
            auto id = a.soap()->serialized([&] { return a.soap()->find_operation("sendMessage")->body({good_message()}); });
            ASSERT_TRUE(id) << id.error();
            EXPECT_EQ(id->text(), expected);
        }
        for (const auto& request : m_outgoing) keys_of_a.push_back(request.callback->key);
    }  // ends without a word, as a killed process does
    m_outgoing.clear();
    DovrelSoapService b(kept, outlet(), 1);  // the epoch counter of a new process starts again
    auto issued = b.soap()->serialized([&] { return b.soap()->find_operation("sendMessage")->body({good_message()}); });
    ASSERT_TRUE(issued) << issued.error();
    const std::string id_of_b = issued->text();
    for (const char* old : {"1", "2", "3"}) {
        EXPECT_NE(id_of_b, old);
        auto cancelled =
            b.soap()->serialized([&] { return b.soap()->find_operation("cancelQueuedMessage")->body({SoapValue(old)}); });
        ASSERT_TRUE(cancelled);
        EXPECT_EQ(cancelled->text(), "false") << old;
    }
    EXPECT_TRUE(m_cancels.empty());
    // A late confirmation of A's messages (recovered from the journal and sent now) marks nothing of B.
    ASSERT_EQ(m_outgoing.size(), 1u);
    for (const auto& key : keys_of_a) {
        EXPECT_NE(key, m_outgoing[0].callback->key);
        b.soap_confirm(key, SendStatus::Sent);
    }
    auto sent = b.soap()->serialized(
        [&] { return b.soap()->find_operation("isQueuedMessageSent")->body({SoapValue(id_of_b)}); });
    EXPECT_EQ(sent->text(), "false");
}

// A reservation file that cannot be right, and the recovered requests the new instance is told of.
struct DamagedReservation {
    const char* name;
    const char* content;
    std::vector<std::string> recovered_keys;
};

void PrintTo(const DamagedReservation& row, std::ostream* out) { *out << row.name; }

class DamagedReservationTest : public DovrelServiceTest, public testing::WithParamInterface<DamagedReservation> {};

// Guards against identifiers issued twice: a damaged file must stop sendMessage, not start the
// numbering anew. "0" (a file emptied and refilled by hand) once gave 1 and 2 again; so does a number
// below identifiers whose messages the outgoing journal still holds.
TEST_P(DamagedReservationTest, RefusesToIssue) {
    DovrelServiceSettings kept = settings();
    kept.id_file = dovrel::test::make_scratch_subdir(std::string("soap-ids-") + GetParam().name) + "/sessionCOM1.soapids";
    std::ofstream(kept.id_file) << GetParam().content;
    DovrelSoapService service(kept, outlet(), 1);
    service.take_over(service::SoapHandover{{}, GetParam().recovered_keys, {}});
    auto id = service.soap()->serialized(
        [&] { return service.soap()->find_operation("sendMessage")->body({good_message()}); });
    ASSERT_FALSE(id.ok()) << "issued " << id->text();
    EXPECT_NE(id.error().find("message identifiers cannot be kept"), std::string::npos) << id.error();
    EXPECT_TRUE(m_outgoing.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedReservationTest,
    testing::Values(DamagedReservation{"letters_after_digits", "12x\n", {}},   // the first damaged value seen
                    DamagedReservation{"letters", "abc\n", {}},
                    DamagedReservation{"negative", "-5\n", {}},
                    DamagedReservation{"zero", "0\n", {}},                     // the report: ids 1 and 2 again
                    DamagedReservation{"empty", "", {}},
                    DamagedReservation{"below_the_journal", "1000\n", {"1:999", "1:1001"}},
                    // The numbering at the top of its range: the next identifier would not be an
                    // unsignedInt, and after the largest 64-bit number it wrapped to 0 and gave 1 and 2 again.
                    DamagedReservation{"largest_unsigned_int", "4294967295\n", {}},
                    DamagedReservation{"past_unsigned_int", "4294967296\n", {}},
                    DamagedReservation{"largest_64_bit_number", "18446744073709551615\n", {}},  // the report
                    DamagedReservation{"past_64_bits", "18446744073709551616\n", {}}),
    [](const testing::TestParamInfo<DamagedReservation>& info) { return std::string(info.param.name); });

// Guards the top of the numbering: one below the largest unsignedInt once gave 4294967295 and then
// 4294967296, which a client cannot take. The last identifier is issued; the next request is refused
// with the fault of a damaged file, and so is every request of the next start.
TEST_F(DovrelServiceTest, TheLastUnsignedIntIsIssuedAndNothingBeyond) {
    DovrelServiceSettings kept = settings();
    kept.id_file = dovrel::test::make_scratch_subdir("soap-ids-top") + "/sessionCOM1.soapids";
    std::ofstream(kept.id_file) << "4294967294\n";
    auto send = [&](DovrelSoapService& service) {
        return service.soap()->serialized(
            [&] { return service.soap()->find_operation("sendMessage")->body({good_message()}); });
    };
    {
        DovrelSoapService service(kept, outlet(), 1);
        auto last = send(service);
        ASSERT_TRUE(last.ok()) << last.error();
        EXPECT_EQ(last->text(), "4294967295");
        auto beyond = send(service);
        ASSERT_FALSE(beyond.ok()) << "issued " << beyond->text();
        EXPECT_NE(beyond.error().find("message identifiers cannot be kept"), std::string::npos) << beyond.error();
    }
    EXPECT_EQ(dovrel::test::read_text_file(kept.id_file), "4294967295\n");
    DovrelSoapService restarted(kept, outlet(), 1);
    auto after = send(restarted);
    ASSERT_FALSE(after.ok()) << "issued " << after->text();
    EXPECT_NE(after.error().find("message identifiers cannot be kept"), std::string::npos) << after.error();
    EXPECT_EQ(m_outgoing.size(), 1u);
}

// What an earlier run left in the journal below the reservation is adopted, not a reason to refuse.
TEST_F(DovrelServiceTest, RecoveredIdentifiersBelowTheReservationAreAdopted) {
    DovrelServiceSettings kept = settings();
    kept.id_file = dovrel::test::make_scratch_subdir("soap-ids-below") + "/sessionCOM1.soapids";
    std::ofstream(kept.id_file) << "1000\n";
    DovrelSoapService service(kept, outlet(), 1);
    service.take_over(service::SoapHandover{{{"incomingMessageCount", 7}}, {"1:999"}, {{"1:999", SendStatus::Failed}}});
    auto body = [&](const char* operation, SoapValue argument) {
        return service.soap()->serialized([&] { return service.soap()->find_operation(operation)->body({argument}); });
    };
    auto id = body("sendMessage", good_message());
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(id->text(), "1001");
    EXPECT_EQ(body("isQueuedMessageSent", SoapValue("999"))->text(), "false");
    EXPECT_EQ(service.soap()->serialized([&] { return service.soap()->find_operation("getStatistics")->body({}); })
                  ->text_of("incomingMessageCount"),
              "7");
}

// Guards the waiting limit at the SOAP door: long messages were taken without any, past the point
// where mail got 452. Refused, nothing is handed on and the room is not used up.
TEST_F(DovrelServiceTest, SendMessagePastTheWaitingLimitIsAFaultAndQueuesNothing) {
    const std::string long_text(600, 'x');
    const std::size_t parts = service::sms_parts(make_request("+49", long_text));
    ASSERT_GT(parts, 1u);
    auto backlog = std::make_shared<service::OutgoingBacklog>();
    backlog->set_limit(2 * parts + 1);
    std::vector<service::WaitingParts> held;
    service::WebServices o = outlet();
    o.reserve_waiting = [backlog](std::size_t n) { return backlog->reserve(n); };
    o.pass_outgoing = [&](OutgoingRequest r, service::WaitingParts reserved) {
        m_outgoing.push_back(r);
        held.push_back(std::move(reserved));  // on its way: still waiting
    };
    DovrelSoapService service(settings(), o, 1);
    auto send = [&](const std::string& text) {
        return service.soap()->serialized([&] {
            return service.soap()->find_operation("sendMessage")->body(
                {message({{"text", text}, {"isFlash", "false"}, {"recipient", "+49"}})});
        });
    };
    EXPECT_TRUE(send(long_text).ok());
    EXPECT_TRUE(send(long_text).ok());
    EXPECT_EQ(backlog->size(), 2 * parts);
    auto refused = send(long_text);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "too many messages waiting to be sent, try again later (the message needs " +
                                   std::to_string(parts) + " SMS parts)");
    EXPECT_EQ(m_outgoing.size(), 2u);
    EXPECT_EQ(backlog->size(), 2 * parts) << "a refused message holds no room";
    EXPECT_TRUE(send("one part still fits").ok());
    held.clear();  // the main thread handed them on
    EXPECT_EQ(backlog->size(), 0u);
    EXPECT_TRUE(send(long_text).ok());
}

TEST(IdReservation, WritesOncePerBlockAndGoesOnAboveIt) {
    const std::string path = dovrel::test::make_scratch_subdir("soap-ids-block") + "/ids";
    auto ids = IdReservation::open(path, 2);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->reserved(), 0u);
    ASSERT_TRUE(ids->cover(1));
    EXPECT_EQ(dovrel::test::read_text_file(path), "2\n");
    ASSERT_TRUE(ids->cover(2));
    EXPECT_EQ(dovrel::test::read_text_file(path), "2\n");
    ASSERT_TRUE(ids->cover(3));
    EXPECT_EQ(dovrel::test::read_text_file(path), "4\n");
    auto again = IdReservation::open(path, 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->reserved(), 4u);
}

TEST_F(DovrelServiceTest, MonitorsReadIncomingMessages) {
    IncomingRecord unseen({{"text", "before"}, {"peer", "+1"}});
    m_service.incoming_sms(unseen);
    EXPECT_EQ(m_log, std::vector<std::string>{"SOAP: Seeing text before peer +1"});
    EXPECT_EQ(text("createMessageMonitor"), "1");
    auto messages = call("getMessages", {"1"});
    ASSERT_TRUE(messages.ok());
    EXPECT_TRUE(messages->is_list());
    EXPECT_EQ(messages->item_count(), 0u);
    m_service.incoming_sms(IncomingRecord({{"text", "hello"}, {"peer", "+4917"}, {"timestamp", "24/03/05 10:00:00"},
                                           {"smsc", "+49170"}, {"type", "sms"}}));
    messages = call("getMessages", {"1"});
    ASSERT_EQ(messages->item_count(), 1u);
    const SoapValue m = messages->item(0);
    EXPECT_EQ(m.text_of("text"), "hello");
    EXPECT_EQ(m.text_of("isFlash"), "false");
    EXPECT_EQ(m.text_of("recipient"), "");
    EXPECT_TRUE(m.has("recipient"));
    EXPECT_EQ(m.text_of("sender"), "+4917");
    EXPECT_EQ(m.text_of("timeStamp"), "24/03/05 10:00:00");
    EXPECT_EQ(m.text_of("smsc"), "+49170");
    EXPECT_EQ(text("confirmMessages", {"1", "-1"}).substr(0, 6), "fault:");
    EXPECT_EQ(text("confirmMessages", {"1", "x"}).substr(0, 6), "fault:");
    EXPECT_EQ(text("confirmMessages", {"9", "1"}), "false");
    EXPECT_EQ(text("confirmMessages", {"1", "1"}), "true");
    EXPECT_EQ(text("getMessages", {"9"}), "fault: Unknown message monitor \"9\"");
    EXPECT_EQ(text("deleteMessageMonitor", {"1"}), "true");
    EXPECT_EQ(text("deleteMessageMonitor", {"1"}), "false");
}

TEST_F(DovrelServiceTest, AnIdleMonitorExpiresAndIsLogged) {
    auto now = std::chrono::steady_clock::time_point{};
    DovrelSoapService service(settings(), outlet(), 5, [&now] { return now; });
    auto* create = service.soap()->find_operation("createMessageMonitor");
    auto* get = service.soap()->find_operation("getMessages");
    EXPECT_EQ(create->body({})->text(), "1");
    now += std::chrono::minutes(11);
    EXPECT_FALSE(get->body({"1"}).ok());
    EXPECT_EQ(m_log.back(), "SOAP: Message monitor 1 expired: not used for too long");
}

TEST_F(DovrelServiceTest, AFullQueueIsLoggedOncePerEpisode) {
    DovrelServiceSettings small = settings();
    small.queue.max_messages = 2;
    DovrelSoapService service(small, outlet(), 6);
    EXPECT_EQ(service.soap()->find_operation("createMessageMonitor")->body({})->text(), "1");
    for (int i = 1; i <= 4; ++i) service.incoming_sms(IncomingRecord({{"text", "m" + std::to_string(i)}}));
    auto full = std::count(m_log.begin(), m_log.end(),
                           "SOAP: Incoming message queue is full: the oldest messages are dropped for the monitors");
    EXPECT_EQ(full, 1);
    auto messages = service.soap()->find_operation("getMessages")->body({"1"});
    ASSERT_EQ(messages->item_count(), 2u);
    EXPECT_EQ(messages->item(0).text_of("text"), "m3");
}

} // namespace
} // namespace dovrel::web::dovrel_soap
