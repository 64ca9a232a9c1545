// HTTP query against a loopback server (tests/http_peer.py): the form encoding, GET and POST, the
// saved body, continuation after the reply, failures, the time limit and a re-read meanwhile.

#include "rules/actions/http_action.h"
#include "rules/tests/actions_fixture.h"
#include "rules/tests/self_signed_cert.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace dovrel::rules::test {
namespace {

// Every byte except letters, digits and -._~ becomes a lower-case %xx escape, a newline goes out
// as %0d%0a, and é becomes its two UTF-8 escapes. No pairs give "".
TEST(FormEncoding, EncodesEveryByteButTheUnreservedOnes) {
    EXPECT_EQ(encode_form({{"a b", "x&y=z"}, {"t", "1\n2"}, {"u", "é-._~"}}),
              "a%20b=x%26y%3dz&t=1%0d%0a2&u=%c3%a9-._~");
    EXPECT_EQ(encode_form({}), "");
}

class HttpQuery : public ActionsFixture {
protected:
    // Starts the loopback peer once for the whole suite and reads its listening port from the
    // first line it prints.
    static void SetUpTestSuite() {
        s_peer = new QProcess;
        const QString script = qEnvironmentVariable("DOVREL_SOURCE_DIR") + "/rules/tests/http_peer.py";
        s_peer->start("/usr/bin/python3", {script});
        ASSERT_TRUE(s_peer->waitForReadyRead(20000)) << s_peer->errorString().toStdString();
        // toInt gives 0 on unparseable output, which ASSERT_GT then reports.
        s_port = s_peer->readLine().trimmed().toInt();
        ASSERT_GT(s_port, 0);
    }
    static void TearDownTestSuite() {
        s_peer->kill();
        s_peer->waitForFinished();
        delete s_peer;
    }
    // Some tests shorten the HTTP time limit, so each test first sets it back to 20 s.
    void SetUp() override { set_http_time_limit(std::chrono::seconds(20)); }

    static std::string base() { return "http://127.0.0.1:" + std::to_string(s_port); }

    // Runs a message through [http, capture] and waits for the run to end.
    void run_rule(tcl::DictEntries http, const std::string& message = "a b&c\nd é") {
        // The capture action after the http action records the variables as they are once the
        // reply has been handled.
        set_actions({make_action("http", std::move(http)), make_action("capture")});
        QSignalSpy ended(m_engine.get(), &RuleEngine::run_ended);
        // The peer "../x?y" becomes the Sender value used by the ValueInUrlEncoded row.
        m_engine->incoming_sms(make_message(message, "../x?y"));
        ASSERT_TRUE(ended.wait(20000));
    }
    // The placeholder strings make a missing capture or unset variable show up clearly in failure
    // output.
    std::string captured(const std::string& name) const {
        if (m_captured.empty()) return "<no capture>";
        const std::string* v = m_captured.back().find(name);
        return v ? *v : "<unset>";
    }

    // Static inline members hold one peer process and port for all tests of the suite.
    static inline QProcess* s_peer = nullptr;
    static inline int s_port = 0;
};

struct HttpRow {
    const char* name;
    const char* method;
    const char* url;        // after base()
    bool with_params;
    const char* body;       // the saved reply
};

class HttpQueryTable : public HttpQuery, public testing::WithParamInterface<HttpRow> {};

// Blanks around the save name are trimmed, so the reply lands in "body". A parameter whose name is
// blank is left out, and the first value without a name ends the list, so the form carries only q
// and n. The rows show that a POST without parameters goes out as a GET, that a value substituted
// into a URL is escaped so "/" and "?" stay literal, that the reply is decoded per its charset,
// and that the body of an error status is still saved.
TEST_P(HttpQueryTable, SendsTheRequestAndSavesTheReply) {
    const HttpRow& row = GetParam();
    tcl::DictEntries params{{"edit:method", row.method}, {"edit:url", base() + row.url}, {"edit:save", " body "}};
    if (row.with_params) {
        params.insert(params.end(), {{"edit:paramname0", "q"}, {"edit:paramvalue0", "[%Message%]"},
                                     {"edit:paramname1", " "}, {"edit:paramvalue1", "left out"},
                                     {"edit:paramname2", "n"}, {"edit:paramvalue2", "2"},
                                     {"edit:paramvalue3", "no name: the list ends"}});
    }
    run_rule(params);
    EXPECT_EQ(captured("body"), row.body);
    // A successful query must not set the ERROR variable.
    EXPECT_FALSE(m_captured.back().has("ERROR"));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HttpQueryTable,
    testing::Values(
        // Qt writes the escapes of a URL with upper-case digits on the wire (the log shows ours).
        HttpRow{"GetAppendsTheForm", "GET", "/echo?x=1", true, "GET /echo?x=1?q=a%20b%26c%0D%0Ad%20%C3%A9&n=2"},
        HttpRow{"PostSendsTheForm", "POST", "/form", true,
                "POST /form application/x-www-form-urlencoded q=a%20b%26c%0d%0ad%20%c3%a9&n=2"},
        // The edge case named with the action: a POST without parameters is a GET.
        HttpRow{"PostWithoutParametersIsGet", "POST", "/plain", false, "GET /plain"},
        // A value inside the URL cannot add path steps or a query.
        HttpRow{"ValueInUrlEncoded", "GET", "/p/[%Sender%]", false, "GET /p/..%2Fx%3Fy"},
        HttpRow{"CharsetOfTheReply", "GET", "/latin", false, "Grüße"},
        HttpRow{"StatusNotLookedAt", "GET", "/missing", false, "not here"}),
    [](const auto& info) { return std::string(info.param.name); });

// The URL is one variable reference surrounded by blanks, so after trimming the whole value is
// used without escaping, and the log line shows that URL.
TEST_F(HttpQuery, LogsTheRequestAndAWholeUrlReferenceIsUsedAsItIs) {
    set_actions({make_action("expr", {{"edit:varname", "target"}, {"edit:expr", "\"" + base() + "/w?a=1\""}}),
                 make_action("http", {{"edit:method", "GET"}, {"edit:url", " [%target%] "}, {"edit:save", "b"}}),
                 make_action("capture")});
    QSignalSpy ended(m_engine.get(), &RuleEngine::run_ended);
    m_engine->incoming_sms(make_message("x"));
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_EQ(captured("b"), "GET /w?a=1");
    EXPECT_TRUE(logged("ACTION|GET " + base() + "/w?a=1"));
}

TEST_F(HttpQuery, NoFurtherEndsTheRunAfterTheReply) {
    // With edit:nofurther the run ends after the reply: capture never runs, and the log ends with
    // the completion line, not the cancellation line.
    run_rule({{"edit:method", "GET"}, {"edit:url", base() + "/x"}, {"edit:save", ""}, {"edit:nofurther", "1"}});
    EXPECT_TRUE(m_captured.empty());
    EXPECT_EQ(action_lines().back(), "ACTION|---All requested actions are taken---");
    EXPECT_FALSE(logged("ACTION|Further processing cancelled as requested"));
}

TEST_F(HttpQuery, FailuresSetErrorAndTheRunGoesOn) {
    // Nothing listens on port 9 of the loopback (discard is not served here).
    run_rule({{"edit:method", "GET"}, {"edit:url", "http://127.0.0.1:9/"}, {"edit:save", "body"}});
    EXPECT_EQ(captured("body"), "");
    EXPECT_NE(captured("ERROR").find("HTTP query failed: "), std::string::npos);

    set_http_time_limit(std::chrono::milliseconds(300));
    // The /silent path never answers, so the 300 ms time limit produces the failure.
    run_rule({{"edit:method", "GET"}, {"edit:url", base() + "/silent"}, {"edit:save", "body"}});
    EXPECT_EQ(captured("body"), "");
    EXPECT_NE(captured("ERROR").find("HTTP query failed: "), std::string::npos);

    // A scheme that is not HTTP fails while setting up; the run goes on at once.
    m_captured.clear();
    // m_captured was cleared just before, so this check reads only this run's capture.
    run_rule({{"edit:method", "GET"}, {"edit:url", "ftp://127.0.0.1/x"}, {"edit:save", "body"}});
    // An unsupported scheme fails while the request is being set up, with this exact message and
    // without the "HTTP query failed" prefix.
    EXPECT_EQ(captured("ERROR"), "Unsupported URL type \"ftp\"");
}

TEST_F(HttpQuery, AnUntrustedCertificateIsAFailure) {
    QTemporaryDir dir;
    // The peer serves TLS with a freshly made self-signed certificate, so the query must end as a
    // failure with empty body.
    CertFiles cert = make_self_signed(dir.path());
    ASSERT_FALSE(cert.cert.isEmpty());
    QProcess peer;
    peer.start("/usr/bin/python3", {qEnvironmentVariable("DOVREL_SOURCE_DIR") + "/rules/tests/http_peer.py", cert.cert,
                                    cert.key});
    ASSERT_TRUE(peer.waitForReadyRead(20000));
    const std::string port = peer.readLine().trimmed().toStdString();
    run_rule({{"edit:method", "GET"}, {"edit:url", "https://127.0.0.1:" + port + "/x"}, {"edit:save", "body"}});
    peer.kill();
    peer.waitForFinished();
    EXPECT_EQ(captured("body"), "");
    EXPECT_NE(captured("ERROR").find("HTTP query failed: "), std::string::npos);
}

TEST_F(HttpQuery, AReReadMeanwhileEndsTheRun) {
    set_http_time_limit(std::chrono::milliseconds(500));
    set_actions({make_action("http", {{"edit:method", "GET"}, {"edit:url", base() + "/silent"}}),
                 make_action("capture")});
    m_engine->incoming_sms(make_message("x"));
    // The engine is cancelled while the request is still pending; the 500 ms limit still ends the
    // request later.
    m_engine->cancel_all();
    // The client is found as the engine's child object named "httpQueryClient".
    auto* client = m_engine->findChild<QObject*>("httpQueryClient");
    ASSERT_NE(client, nullptr);
    // The string-based SIGNAL form lets the spy attach without the client's concrete type.
    QSignalSpy finished(client, SIGNAL(finished(QNetworkReply*)));
    ASSERT_TRUE(finished.wait(20000));
    // Lets queued handling of the reply run before checking that the run did not continue and that
    // no step is left scheduled.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_captured.empty());
    EXPECT_EQ(m_engine->pending_count(), 0u);
}

} // namespace
} // namespace dovrel::rules::test
