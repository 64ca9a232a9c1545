// The reception against a real Dovecot POP3 server on 127.0.0.1.

#include "bus/worker_thread.h"
#include "gateways/pop3/pop3_reception.h"
#include "gateways/pop3/pop3_reception_worker.h"
#include "testsupport/dovecot_server.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/time.h>

namespace dovrel::pop3 {
namespace {

using test::DovecotServer;

// Builds a CRLF-terminated mail with a fixed To and Subject, so tests differ only in sender and
// body; the body gets a closing CRLF.
std::string sms_mail(const std::string& from, const std::string& body) {
    return "From: " + from + "\r\nTo: inbox@example.org\r\nSubject: SMS\r\n\r\n" + body + "\r\n";
}

constexpr const char* provider_gate = "gate prov { match $from_address {^(\\d+)@sms\\.example$} 1:Sender; set Message $body; trim Message }\n";

class Reception : public testing::Test {
protected:
    // Each test gets its own scratch directory, so the definition file and handed-on spool of one
    // test cannot leak into another.
    void SetUp() override {
        m_dir = dovrel::test::make_scratch_subdir("reception");
        m_options.definitions_path = m_dir + "/DovrelEMF.txt";
        m_options.client.timeout = std::chrono::seconds(20);
    }

    // Sets the file's modification time explicitly, so a test can force a reload by moving it
    // forward, as from 1000000 to 1000001, without waiting for the clock.
    void write_definitions(const std::string& text, long mtime) {
        std::ofstream(m_options.definitions_path, std::ios::trunc) << text;
        ::chmod(m_options.definitions_path.c_str(), 0644);
        timeval times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimes(m_options.definitions_path.c_str(), times);
    }

    // The callbacks can be called outside the test's thread, as after hold(false) or in the worker
    // test, so both take m_mutex; records are kept as dict strings.
    std::unique_ptr<Pop3Reception> make_reception() {
        return std::make_unique<Pop3Reception>(
            m_options, [this](const std::string& topic, const std::string& text) { record_log(topic, text); },
            [this](IncomingRecord record) {
                std::lock_guard lock(m_mutex);
                m_records.push_back(record.to_dict());
            });
    }

    // Mails from the given senders (text "<sender> says hi" unless given), definitions, and a reception
    // configured for the server.
    std::unique_ptr<Pop3Reception> prepare(DovecotServer& server, const std::string& definitions,
                                           const std::vector<std::pair<std::string, std::string>>& mails) {
        // Mails are named 1.eml, 2.eml and so on, so later add_mail calls in a test continue with
        // the next free number.
        int n = 0;
        for (const auto& [from, body] : mails) server.add_mail(std::to_string(++n) + ".eml", sms_mail(from, body));
        write_definitions(definitions, 1000000);
        auto reception = make_reception();
        reception->set_parameters(page(server));
        return reception;
    }

    // An empty port means the server's own POP3 port; tls none keeps the session in plain text
    // unless a test asks for starttls or pop3s.
    static std::string page(const DovecotServer& server, const std::string& password = DovecotServer::password(),
                            const std::string& port = "", const std::string& tls = "none") {
        return tcl::merge_dict({{"enable", "1"},
                                {"host", "127.0.0.1"},
                                {"port", port.empty() ? server.port() : port},
                                {"username", DovecotServer::user()},
                                {"password", password},
                                {"interval", "60"},
                                {"tls", tls}});
    }

    void record_log(const std::string& topic, const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(topic + "|" + text);
    }
    std::vector<std::string> records() {
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    int log_count(const std::string& prefix) {
        std::lock_guard lock(m_mutex);
        // rfind(prefix, 0) only looks at position 0, so this counts lines that start with prefix;
        // as lines are topic|text, a prefix such as POP3|later also counts POP3|later again.
        return static_cast<int>(std::count_if(m_log.begin(), m_log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
    std::string log_text() {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const auto& line : m_log) text += line + "\n";
        return text;
    }

    std::string m_dir;
    Pop3ReceptionOptions m_options;
    std::mutex m_mutex;
    std::vector<std::string> m_records;
    std::vector<std::string> m_log;
};

// Records carry text, peer, a local time stamp and the gate's name as smsc.
std::string without_timestamp(const std::string& dict) {
    // An unparsable dict gives an empty list and so an empty string; the time stamp is dropped
    // because it follows the local clock.
    auto entries = tcl::split_dict(dict).value_or({});
    std::erase_if(entries, [](const auto& entry) { return entry.first == "timestamp"; });
    return tcl::merge_dict(entries);
}

TEST_F(Reception, MatchedMailIsDeliveredAndDeletedOthersStay) {
    DovecotServer server("dovecot-match");
    ASSERT_EQ(server.failure(), "");
    auto reception = prepare(server, provider_gate,
                             {{"4917012345@sms.example", "Hello world"}, {"newsletter@shop.example", "Buy now"}});
    reception->periodic_check();

    // Only the first mail matches the gate, so there is one record and one deletion, and the
    // newsletter stays.
    ASSERT_EQ(records().size(), 1u) << log_text();
    EXPECT_EQ(without_timestamp(records()[0]), "text {Hello world} peer 4917012345 smsc prov");
    EXPECT_EQ(server.mail_count(), 1);
    EXPECT_EQ(log_count("POP3|(Re)loading e-mail format definitions: " + m_options.definitions_path), 1);
    EXPECT_EQ(log_count("POP3|Connected to sms @ 127.0.0.1:" + server.port()), 1);
    EXPECT_EQ(log_count("POP3|Received via prov from 4917012345: Hello world"), 1);
    EXPECT_EQ(log_count("POP3|Closed connection to 127.0.0.1"), 1);
    // After a check the next poll is scheduled again.
    EXPECT_TRUE(reception->poll_armed());

    // The unmatched mail stays and is tried again at the next poll, still without a message.
    reception->periodic_check();
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(server.mail_count(), 1);
}

// Guards against mail being used up before any rule table has loaded: while held, no session is opened
// and the mail stays in the mailbox (said once, not at every poll); the release checks at once.
TEST_F(Reception, HeldReceptionLeavesTheMailboxUntilReleased) {
    DovecotServer server("dovecot-held");
    ASSERT_EQ(server.failure(), "");
    auto reception = prepare(server, provider_gate, {{"4917012345@sms.example", "Waits for the rules"}});
    reception->hold(true);
    reception->periodic_check();
    reception->periodic_check();
    EXPECT_EQ(records().size(), 0u) << log_text();
    EXPECT_EQ(server.mail_count(), 1);
    EXPECT_EQ(log_count("POP3|Connected to "), 0) << log_text();
    EXPECT_EQ(log_count("POP3|Mails stay in the mailbox until a rule file loads"), 1) << log_text();
    EXPECT_TRUE(reception->poll_armed());

    reception->hold(false);
    // No periodic_check is called here, so the test waits up to 30 seconds for the record that the
    // release alone brings.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return records().size() == 1; }, 30000)) << log_text();
    EXPECT_EQ(without_timestamp(records()[0]), "text {Waits for the rules} peer 4917012345 smsc prov");
    EXPECT_EQ(server.mail_count(), 0);
}

// A mail beyond the size limit stays; the session goes on in step with the server, and a line that
// starts with a dot arrives as written.
TEST_F(Reception, OversizedMailStaysAndTheSessionGoesOn) {
    DovecotServer server("dovecot-size");
    ASSERT_EQ(server.failure(), "");
    m_options.max_mail_bytes = 400;
    auto reception = prepare(server, provider_gate,
                             {{"4917000001@sms.example", std::string(1000, 'x')}, {"4917000002@sms.example", "Hi\r\n.dot\r\n..two"}});
    reception->periodic_check();
    ASSERT_EQ(records().size(), 1u) << log_text();
    EXPECT_EQ(without_timestamp(records()[0]), "text {Hi\n.dot\n..two} peer 4917000002 smsc prov");
    EXPECT_EQ(server.mail_count(), 1);
    // Guards against fetching the large mail in full at every poll: the listing's size is enough.
    reception->periodic_check();
    // The second poll shows in the server log as a session with no retrievals, and no session ever
    // retrieved two mails, so the oversized mail was judged by its listed size.
    EXPECT_TRUE(dovrel::test::wait_until([&] { return server.log().find("retr=0/0, del=0/1") != std::string::npos; }, 10000))
        << server.log();
    EXPECT_EQ(server.log().find("retr=2/"), std::string::npos) << server.log();
}

TEST_F(Reception, OneMailWithSeveralMessagesIsDeletedOnce) {
    DovecotServer server("dovecot-multi");
    ASSERT_EQ(server.failure(), "");
    // multimatch runs the rule for each body line that matches, and each commit hands on one
    // record, so one mail gives three records.
    auto reception = prepare(server, "gate digest { multimatch $body {^(\\d+): (.*)$} 1:Sender 2:Message { commit } }\n",
                             {{"digest@sms.example", "111: one\r\n222: two\r\n333: three"}});
    reception->periodic_check();

    ASSERT_EQ(records().size(), 3u) << log_text();
    EXPECT_EQ(without_timestamp(records()[0]), "text one peer 111 smsc digest");
    EXPECT_EQ(without_timestamp(records()[2]), "text three peer 333 smsc digest");
    EXPECT_EQ(log_count("POP3|Received [mmsgs] via digest from "), 3);
    // The single mail is gone after the session even though three messages came from it.
    EXPECT_EQ(server.mail_count(), 0);
}

TEST_F(Reception, DefinitionsReloadedWhenTheFileChanges) {
    DovecotServer server("dovecot-reload");
    ASSERT_EQ(server.failure(), "");
    // A gate that never matches leaves the mail on the server, ready for the reloaded rules.
    auto reception = prepare(server, "gate other { match $body {^never$} }\n", {{"4917012345@sms.example", "Hi"}});
    reception->periodic_check();
    EXPECT_EQ(records().size(), 0u);
    EXPECT_EQ(server.mail_count(), 1);

    // A newer mtime makes the next check reload, logged a second time, and the kept mail is now
    // delivered.
    write_definitions(provider_gate, 1000001);
    reception->periodic_check();
    EXPECT_EQ(records().size(), 1u) << log_text();
    EXPECT_EQ(server.mail_count(), 0);
    EXPECT_EQ(log_count("POP3|(Re)loading e-mail format definitions: "), 2);

    // Deleting the file keeps the definitions in force.
    ::unlink(m_options.definitions_path.c_str());
    server.add_mail("2.eml", sms_mail("4917099999@sms.example", "Again"));
    reception->periodic_check();
    EXPECT_EQ(records().size(), 2u);
    // The reload count stays at two, so a missing file does not count as a change.
    EXPECT_EQ(log_count("POP3|(Re)loading e-mail format definitions: "), 2);
}

// A session that loses its QUIT leaves its deletions undone; the mails it handed on must not reach
// the rules a second time, neither at the next poll nor after a restart.
TEST_F(Reception, LostQuitDoesNotDeliverTwice) {
    DovecotServer server("dovecot-lostquit");
    ASSERT_EQ(server.failure(), "");
    // The handed-on list lives in a file under the scratch directory, so it outlives the reset of
    // the reception below.
    m_options.handed_on_path = m_dir + "/spool/session.pop3uidl";
    bool drop = true;
    // Aborting before QUIT means the server never commits the deletions, as POP3 only deletes at
    // QUIT; drop lets the test turn this off later.
    m_options.before_quit = [&](Pop3Client& client) {
        if (drop) client.abort();
    };
    auto reception = prepare(server, provider_gate, {{"4917012345@sms.example", "Once"}, {"4917012346@sms.example", "Twice"}});
    reception->periodic_check();
    EXPECT_EQ(records().size(), 2u) << log_text();
    EXPECT_EQ(server.mail_count(), 2);
    // Both mails are still on the server, yet the second poll hands on nothing.
    reception->periodic_check();
    EXPECT_EQ(records().size(), 2u) << log_text();
    EXPECT_EQ(server.mail_count(), 2);

    reception.reset();  // the process ends before any QUIT got through
    drop = false;
    server.add_mail("3.eml", sms_mail("4917012347@sms.example", "New"));
    // A new reception with the same handed_on_path deletes the two earlier mails without them
    // reaching the rules again; only the new one adds a record.
    reception = make_reception();
    reception->set_parameters(page(server));
    reception->periodic_check();
    EXPECT_EQ(records().size(), 3u) << log_text();
    EXPECT_EQ(server.mail_count(), 0);
}

TEST_F(Reception, ConnectAndLoginFailuresAreLoggedWhenTheStateChanges) {
    DovecotServer server("dovecot-fail");
    ASSERT_EQ(server.failure(), "");
    write_definitions(provider_gate, 1000000);
    auto reception = make_reception();
    // Two checks with a wrong password log one failure: failures are logged when the state
    // changes, not at every poll.
    reception->set_parameters(page(server, "wrong"));
    reception->periodic_check();
    reception->periodic_check();
    EXPECT_EQ(log_count("POP3|Login failed for sms @ 127.0.0.1:" + server.port()), 1) << log_text();
    EXPECT_EQ(log_text().find("wrong"), std::string::npos);  // the password never reaches the log
    EXPECT_EQ(log_count("POP3|Connected to "), 0);

    // With the right password the state changes, and Connected to is logged.
    reception->set_parameters(page(server));
    reception->periodic_check();
    EXPECT_EQ(log_count("POP3|Connected to "), 1);

    // A connection to port 1 fails, and again two checks give a single line.
    reception->set_parameters(page(server, DovecotServer::password(), "1"));
    reception->periodic_check();
    reception->periodic_check();
    EXPECT_EQ(log_count("POP3|Cannot connect to 127.0.0.1:1: "), 1) << log_text();
}

TEST_F(Reception, DisabledMakesNoConnectionButReloads) {
    write_definitions(provider_gate, 1000000);
    auto reception = make_reception();
    // A raw page string, disabled and with an interval that is no number: definitions still load,
    // the interval falls back to 60 with a warning, and no connection is tried.
    reception->set_parameters(std::string("enable 0 host 127.0.0.1 port 1 interval abc"));
    reception->periodic_check();
    EXPECT_EQ(log_count("POP3|(Re)loading e-mail format definitions: "), 1);
    EXPECT_EQ(log_count("POP3|Interval between checks \"abc\" is not a positive number"), 1) << log_text();
    EXPECT_EQ(log_count("POP3|Cannot connect"), 0);
    EXPECT_EQ(reception->settings().interval, 60);
}

// Scripts of the definitions may schedule work with `after`: the POP3 thread's event loop runs it.
TEST_F(Reception, AfterEventsOfTheDefinitionsRun) {
    write_definitions("after 10 { LOG POP3 later; after 10 { LOG POP3 {later again} } }\n", 1000000);
    auto reception = make_reception();
    // Without any page, the check still loads the definitions, whose after script then runs.
    reception->set_parameters(std::nullopt);
    reception->periodic_check();
    EXPECT_TRUE(dovrel::test::wait_until([&] { return log_count("POP3|later again") == 1; }, 10000)) << log_text();
    // POP3|later is a prefix of POP3|later again, so the count of two covers both lines.
    EXPECT_EQ(log_count("POP3|later"), 2);
}

TEST_F(Reception, StartTlsAndPop3sWithTheServersCertificate) {
    DovecotServer server("dovecot-tls", true);
    ASSERT_EQ(server.failure(), "");
    server.add_mail("1.eml", sms_mail("4917012345@sms.example", "Secure"));
    server.add_mail("2.eml", sms_mail("4917012346@sms.example", "Secure too"));
    write_definitions(provider_gate, 1000000);

    // Without trusting the certificate the session is refused.
    auto untrusting = make_reception();
    // Without the server's certificate among the trusted ones, the STARTTLS session fails and is
    // logged as Cannot connect.
    untrusting->set_parameters(page(server, DovecotServer::password(), "", "starttls"));
    untrusting->periodic_check();
    EXPECT_EQ(log_count("POP3|Cannot connect to 127.0.0.1:" + server.port()), 1) << log_text();
    EXPECT_EQ(records().size(), 0u);

    // Set before make_reception, so the next reception is built with the server's certificate
    // trusted.
    m_options.client.extra_ca_certificates = {server.certificate()};
    auto reception = make_reception();
    reception->set_parameters(page(server, DovecotServer::password(), "", "starttls"));
    reception->periodic_check();
    EXPECT_EQ(records().size(), 2u) << log_text();
    EXPECT_EQ(server.mail_count(), 0);

    server.add_mail("3.eml", sms_mail("4917012347@sms.example", "Implicit"));
    // The same reception switches to implicit TLS on the server's POP3S port through
    // set_parameters alone.
    reception->set_parameters(page(server, DovecotServer::password(), server.pop3s_port(), "pop3s"));
    reception->periodic_check();
    EXPECT_EQ(records().size(), 3u) << log_text();
    EXPECT_EQ(server.mail_count(), 0);
}

// The worker as the service core runs it: in its own thread, configured by set_parameters, handing
// records over through the injected function.
TEST_F(Reception, WorkerPollsInItsThread) {
    DovecotServer server("dovecot-thread");
    ASSERT_EQ(server.failure(), "");
    server.add_mail("1.eml", sms_mail("4917012345@sms.example", "Threaded"));
    write_definitions(provider_gate, 1000000);
    auto worker = std::make_unique<Pop3ReceptionWorker>(
        m_options, [this](const std::string& topic, const std::string& text) { record_log(topic, text); },
        [this](IncomingRecord record) {
            std::lock_guard lock(m_mutex);
            m_records.push_back(record.to_dict());
        });
    // WorkerThread takes the worker's ownership and runs it in a thread named POP3.
    service::WorkerThread<Pop3ReceptionWorker> thread("POP3", std::move(worker));
    service::PortConfiguration config;
    config.port = "com1";
    // The page is stored under x01bypop, the key find_pop3_page looks for.
    config.pages = {{"x01bypop", page(server)}};
    // invokeMethod with the worker as context runs set_parameters in the worker's thread, as the
    // service core would.
    QMetaObject::invokeMethod(thread.worker(), [w = thread.worker(), config] { w->set_parameters(config); });
    EXPECT_TRUE(dovrel::test::wait_until([&] { return records().size() == 1; }, 60000)) << log_text();
    EXPECT_TRUE(dovrel::test::wait_until([&] { return server.mail_count() == 0; }, 60000));
    thread.release();
}

} // namespace
} // namespace dovrel::pop3
